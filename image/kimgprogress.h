#pragma once
// Load progress: percentages sent to a client window as the registered message
// "KLOD_OPMS_LOG_DP".

#include "image/export.h"
#include "platform/winmsg.h"

// The id of the registered message "KLOD_OPMS_LOG_DP", registered when the library loads.
FIMBREL_API extern unsigned KLOD_OPMS_LOG_DP;
// The window that receives progress; null sends nothing.
FIMBREL_API extern plat::HWND globalFimbrelHwnd;

FIMBREL_API void SetFimbrelTopLevel(plat::HWND hwnd);
// Sends KLOD_OPMS_LOG_DP (wParam percent, lParam 0) to the window, synchronously, when one is set.
FIMBREL_API void SetFimbrelPosition(int percent);
