#pragma once
// The firmware image library: everything it exports.

#include "image/export.h"
#include "image/imagefile.h"
#include "image/kimgprogress.h"
#include "image/kimgstatus.h"
#include "image/kimgtrace.h"
#include "image/records/align.h"
