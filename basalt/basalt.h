#pragma once
// The utility library: settings files, temp folder, files, checksums, text and trace helpers.

#include "basalt/export.h"
#include "basalt/extini.h"
#include "basalt/shdcrc.h"
#include "basalt/shdfile.h"
#include "basalt/shdfolder.h"
#include "basalt/shdfun.h"
#include "basalt/shdini.h"
#include "basalt/shdtrace.h"
#include "basalt/xcomm.h"
