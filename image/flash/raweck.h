#pragma once
// The ECK partition handler: a base of the image information class. Its key-image header, info and
// pool paths join it with the key image code.

#include "image/export.h"
#include "image/records/rawbase.h"

class FIMBREL_API CRawECK : public virtual CRawBase {};
