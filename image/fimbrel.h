#pragma once
// The firmware image library: everything it exports.

#include "image/export.h"
#include "image/keys/csysds.h"
#include "image/kimgstatus.h"
#include "image/records/align.h"
