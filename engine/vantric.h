#pragma once
// The device engine library: everything it exports.

#include "engine/eckengine.h"
#include "engine/export.h"
#include "engine/fbtengine.h"
#include "engine/flashengine.h"
#include "engine/miscengine.h"
#include "engine/portengine.h"
#include "engine/tvfunctions.h"
