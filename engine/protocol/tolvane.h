#pragma once
// Everything the device-protocol library exports.

#include "engine/protocol/basecallback.h"
#include "engine/protocol/callbacks.h"
#include "engine/protocol/export.h"
#include "engine/protocol/fbtbase.h"
#include "engine/protocol/kxapi.h"
#include "engine/protocol/ptlfbt.h"
#include "engine/protocol/ptlfile.h"
#include "engine/protocol/ptluart.h"
