#pragma once
// The cipher and key store library: everything it exports.

#include "cipher/cdes2.h"
#include "cipher/cdeskey.h"
#include "cipher/cdigitalsign.h"
#include "cipher/export.h"
