/*
 * Collects the emulator control's numbered entries as strings: it calls a count function, then a
 * per-index line function that writes each entry into a zero-filled 128-byte buffer.
 */
#include "tests/usbiox/emulatorlog.h"

#include "usbiox/usbioxctl.h"

namespace emutest {
namespace {

template <typename Count, typename Line>
std::vector<std::string> Lines(Count count, Line line) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count(); ++i) {
        char text[128] = {};
        line(i, text, sizeof text);
        out.emplace_back(text);
    }
    return out;
}

}  // namespace

std::vector<std::string> CallLog() { return Lines(USBIOXCTL_GetLogCount, USBIOXCTL_GetLogLine); }

std::vector<std::string> Violations() { return Lines(USBIOXCTL_GetViolationCount, USBIOXCTL_GetViolation); }

}  // namespace emutest
