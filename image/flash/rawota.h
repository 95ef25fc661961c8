#pragma once
// The OTA update package handler: a base of the image information class. Its part paths and header
// length join it with the package code.

#include "image/export.h"
#include "image/records/rawbase.h"

class FIMBREL_API CRawOta : public virtual CRawBase {};
