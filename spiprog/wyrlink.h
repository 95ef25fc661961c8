#pragma once
// The SPI flash programmer library: everything it exports.

#include "spiprog/export.h"
#include "spiprog/kspidiag.h"
#include "spiprog/spibase.h"
#include "spiprog/spicallbacks.h"
#include "spiprog/spidriver.h"
#include "spiprog/spiimpl.h"
#include "spiprog/sysfile.h"
