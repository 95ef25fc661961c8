#include "engine/tvfunctions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "basalt/basalt.h"
#include "platform/comports.h"

namespace {

constexpr char kMakerName[] = "Tovalin";
constexpr char kPortMark[] = "(COM";
// The room the friendly name is read into, terminator included.
constexpr size_t kFriendlyNameRoom = 256;
// Digits read after the mark: port numbers have at most four, and more could overflow.
constexpr int kMaxPortDigits = 9;

// The decimal number at text (0 when there is none), read as atoi would but without overflow.
int PortNumberAt(const char* text) {
    int value = 0;
    for (int i = 0; i < kMaxPortDigits && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace

int TV_GenerateTempPath(char* relative, char* out) {
    if (relative == nullptr || out == nullptr) return 0;
    return CShdFolder::KShd_GetTempFilePath(relative, out);
}

int TV_DetectUSB(int* port) {
    for (const plat::ComPortInfo& info : plat::EnumerateComPorts()) {
        char name[kFriendlyNameRoom] = {};
        std::memcpy(name, info.friendlyName.data(), std::min(info.friendlyName.size(), sizeof name - 1));
        if (std::strstr(name, kMakerName) == nullptr) continue;
        const char* mark = std::strstr(name, kPortMark);
        if (mark != nullptr && port != nullptr) *port = PortNumberAt(mark + std::strlen(kPortMark));
        return 0;
    }
    return 1;
}
