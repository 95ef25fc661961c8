#pragma once
// The firmware image library: everything it exports.

#include "image/export.h"
#include "image/flash/rawbootcfg.h"
#include "image/flash/raweck.h"
#include "image/flash/rawota.h"
#include "image/imagefile.h"
#include "image/keys/csysds.h"
#include "image/kimgprogress.h"
#include "image/kimgstatus.h"
#include "image/kimgtrace.h"
#include "image/rawinfo.h"
#include "image/records/align.h"
#include "image/records/ksysrecords.h"
#include "image/records/rawbase.h"
#include "image/records/rawdsp.h"
#include "image/records/rawencrypt.h"
#include "image/records/rawversion.h"
