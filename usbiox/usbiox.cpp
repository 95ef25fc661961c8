/*
 * Implements the bridge library's C entry points over the emulator singleton. Each call takes the
 * emulator mutex, checks the bridge, asks the fault table whether to fail, logs one line and then
 * acts. SPI frames go to the bridge's flash chip, whose rule violations land in the emulator's
 * shared list.
 */
#include "usbiox/usbiox.h"

#include <cstdio>
#include <cstring>

#include "internal/spinor.h"
#include "usbiox/emulator.h"

using usbiox::Bridge;
using usbiox::Emulator;

namespace {

constexpr unsigned kDriverVersion = 0x12;
// The only chip-select value the emulated bridge accepts.
constexpr unsigned kChipSelect = 0x80;

std::string Line(const char* function, unsigned index, bool ok) {
    char line[80];
    std::snprintf(line, sizeof line, "%s %u%s", function, index, ok ? "" : " failed");
    return line;
}

// A present bridge whose call is not failed by an injected fault; logs the call.
Bridge* Usable(const char* function, unsigned index) {
    // Callers hold the mutex. The fault is consulted only for a present bridge, so calls on a
    // missing one neither fail by fault nor use up its skip and count.
    Emulator& e = Emulator::Get();
    Bridge* b = e.Find(index);
    bool ok = b != nullptr && b->present && !e.Fails(function);
    e.Log(Line(function, index, ok));
    return ok ? b : nullptr;
}

std::string FrameSummary(unsigned index, const uint8_t* frame, unsigned length) {
    char text[64];
    int n = std::snprintf(text, sizeof text, "SPI %u", index);
    if (frame == nullptr || length == 0) return text;
    uint8_t op = frame[0];
    n += std::snprintf(text + n, sizeof text - n, " %02X", op);
    if (spinor::IsAddressed(op) && length >= spinor::kAddressedHeader) {
        n += std::snprintf(text + n, sizeof text - n, " %02X%02X%02X", frame[1], frame[2], frame[3]);
        // The header decides the +n suffix: fast read and page program show their data length, and
        // other addressed commands show none, as in "SPI 0 02 001000+256".
        unsigned header = op == spinor::kFastRead      ? spinor::kFastReadHeader
                          : op == spinor::kPageProgram ? spinor::kAddressedHeader
                                                       : length;
        if (length > header) std::snprintf(text + n, sizeof text - n, "+%u", length - header);
    } else if (op == spinor::kWriteStatus && length >= 2) {
        std::snprintf(text + n, sizeof text - n, " %02X", frame[1]);
    }
    return text;
}

}  // namespace

extern "C" {

USBIO_HANDLE USBIO_OpenDevice(unsigned int index) {
    std::lock_guard<std::mutex> lock(Emulator::Get().mutex);
    Bridge* b = Usable("USBIO_OpenDevice", index);
    if (b == nullptr) return USBIO_INVALID_HANDLE;
    b->open = true;
    // The bridge itself serves as the handle.
    return b;
}

void USBIO_CloseDevice(unsigned int index) {
    std::lock_guard<std::mutex> lock(Emulator::Get().mutex);
    if (Bridge* b = Usable("USBIO_CloseDevice", index)) b->open = false;
}

int USBIO_SetStream(unsigned int index, unsigned int) {
    std::lock_guard<std::mutex> lock(Emulator::Get().mutex);
    return Usable("USBIO_SetStream", index) != nullptr ? 1 : 0;
}

int USBIO_SetExclusive(unsigned int index, unsigned int) {
    std::lock_guard<std::mutex> lock(Emulator::Get().mutex);
    return Usable("USBIO_SetExclusive", index) != nullptr ? 1 : 0;
}

int USBIO_ResetDevice(unsigned int index) {
    std::lock_guard<std::mutex> lock(Emulator::Get().mutex);
    return Usable("USBIO_ResetDevice", index) != nullptr ? 1 : 0;
}

int USBIO_SetDeviceNotify(unsigned int index, const char*, mPUSBIO_NOTIFY_ROUTINE routine) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    Bridge* b = e.Find(index);
    // Registration needs no present bridge, and a null routine clears the previous one.
    bool ok = b != nullptr && !e.Fails("USBIO_SetDeviceNotify");
    e.Log(Line("USBIO_SetDeviceNotify", index, ok));
    if (!ok) return 0;
    b->notify = routine;
    return 1;
}

unsigned int USBIO_GetDrvVersion(void) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    bool ok = !e.Fails("USBIO_GetDrvVersion");
    e.Log(ok ? "USBIO_GetDrvVersion" : "USBIO_GetDrvVersion failed");
    return ok ? kDriverVersion : 0;
}

int USBIO_StreamSPI4(unsigned int index, unsigned int chipSelect, unsigned int length, void* buffer) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto* frame = static_cast<uint8_t*>(buffer);
    // The summary is built before the checks so that failed transfers are logged with their frame.
    std::string line = FrameSummary(index, frame, length);
    Bridge* b = e.Find(index);
    bool ok = b != nullptr && b->present && frame != nullptr && length > 0 && !e.Fails("USBIO_StreamSPI4") &&
              !e.TransferFails(frame[0]);
    e.Log(ok ? line : line + " failed");
    if (!ok) {
        // A failed transfer leaves the buffer all 0xFF and the chip untouched.
        if (frame != nullptr) std::memset(frame, 0xFF, length);
        return 0;
    }
    // A wrong chip select still returns success. It only records a violation and answers 0xFF.
    if (chipSelect != kChipSelect) {
        char text[64];
        std::snprintf(text, sizeof text, "chip select 0x%X", chipSelect);
        e.violations.push_back(text);
        std::memset(frame, 0xFF, length);
        return 1;
    }
    b->chip->Transfer(frame, length, e.violations);
    return 1;
}

}  // extern "C"
