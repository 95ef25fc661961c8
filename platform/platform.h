#pragma once
// The operating-system layer of the project.

#include "platform/bounds.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/comports.h"
#include "platform/debugsink.h"
#include "platform/devicechange.h"
#include "platform/fileutil.h"
#include "platform/ini.h"
#include "platform/pathutil.h"
#include "platform/programdir.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/serialport.h"
#include "platform/textformat.h"
#include "platform/winmsg.h"
