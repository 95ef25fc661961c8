/*
 * Progress goes to the window set by SetFimbrelTopLevel through a registered message; with no
 * window set, nothing is sent.
 */
#include "image/kimgprogress.h"

unsigned KLOD_OPMS_LOG_DP = plat::RegisterWindowMessage("KLOD_OPMS_LOG_DP");
plat::HWND globalFimbrelHwnd = nullptr;

void SetFimbrelTopLevel(plat::HWND hwnd) { globalFimbrelHwnd = hwnd; }

void SetFimbrelPosition(int percent) {
    if (globalFimbrelHwnd == nullptr) return;
    plat::SendMessage(globalFimbrelHwnd, KLOD_OPMS_LOG_DP, static_cast<uintptr_t>(percent), 0);
}
