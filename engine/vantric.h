#pragma once
// The device engine library: everything it exports.

#include "engine/export.h"
#include "engine/fbtengine.h"
