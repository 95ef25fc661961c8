/*
 * Implements the test control calls on the same emulator singleton that the bridge entry points
 * use. Each call takes the emulator mutex, and chip settings go through WithChip, which does
 * nothing for an index without a chip. Faults set here are stored in the emulator's maps and taken
 * by the bridge calls. The log and violation lists those calls fill are read back line by line.
 */
#include "usbiox/usbioxctl.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <thread>

#include "usbiox/emulator.h"

using usbiox::Bridge;
using usbiox::Emulator;
using usbiox::FlashChip;

namespace {

// The smallest chip size USBIOXCTL_SetChip accepts: 4 KiB.
constexpr uint32_t kMinChip = 0x1000;

// Runs fn on the chip of a bridge that has one, under the lock; fallback otherwise.
template <typename Fn, typename R>
R WithChip(unsigned index, R fallback, Fn fn) {
    // R comes from fallback, so setter lambdas return 0 through a comma expression to match an int
    // fallback.
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    Bridge* b = e.Find(index);
    if (b == nullptr || !b->chip) return fallback;
    return fn(*b->chip);
}

int CopyLine(const std::vector<std::string>& lines, size_t i, char* out, size_t size) {
    if (i >= lines.size() || out == nullptr || size == 0) return 0;
    // snprintf cuts the line to size - 1 characters and terminates it.
    std::snprintf(out, size, "%s", lines[i].c_str());
    return 1;
}

}  // namespace

extern "C" {

void USBIOXCTL_Reset(void) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.Reset();
}

int USBIOXCTL_SetChip(unsigned int index, const unsigned char* jedecId, unsigned int size) {
    // size & (size - 1) is zero only for powers of two. 0x3000 & 0x2FFF = 0x2000, so 0x3000 is
    // refused, while 0x4000 passes.
    if (size < kMinChip || (size & (size - 1)) != 0) return 0;
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    Bridge* b = e.Find(index);
    if (b == nullptr) return 0;
    unsigned char id[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (jedecId != nullptr) std::memcpy(id, jedecId, sizeof id);
    // The new chip replaces the old one with erased memory, status 0 and busy times 0, and the old
    // chip's destructor closes its contents file. The open state and notify routine stay as they
    // were.
    b->chip = std::make_unique<FlashChip>(id, size);
    b->present = true;
    return 1;
}

void USBIOXCTL_SetPresent(unsigned int index, int present) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    Bridge* b = e.Find(index);
    if (b == nullptr) return;
    b->present = present != 0;
    // A removed bridge is closed, and a bridge made present keeps its chip or gets the default
    // one.
    if (!b->present) b->open = false;
    if (b->present && !b->chip) b->chip = usbiox::DefaultChip();
}

void USBIOXCTL_SetCpId(unsigned int index, unsigned short cpId) {
    WithChip(index, 0, [&](FlashChip& c) { return c.SetCpId(cpId), 0; });
}

void USBIOXCTL_SetSilentIdReads(unsigned int index, unsigned int count) {
    WithChip(index, 0, [&](FlashChip& c) { return c.SetSilentIdReads(count), 0; });
}

int USBIOXCTL_SetContentsFile(unsigned int index, const char* path) {
    if (path == nullptr) return 0;
    return WithChip(index, 0, [&](FlashChip& c) { return c.UseContentsFile(path) ? 1 : 0; });
}

int USBIOXCTL_ReadMemory(unsigned int index, unsigned int address, unsigned char* out, unsigned int length) {
    return WithChip(index, 0, [&](FlashChip& c) { return c.ReadMemory(address, out, length) ? 1 : 0; });
}

int USBIOXCTL_WriteMemory(unsigned int index, unsigned int address, const unsigned char* data, unsigned int length) {
    return WithChip(index, 0, [&](FlashChip& c) { return c.WriteMemory(address, data, length) ? 1 : 0; });
}

void USBIOXCTL_FillMemory(unsigned int index, unsigned char value) {
    WithChip(index, 0, [&](FlashChip& c) { return c.Fill(value), 0; });
}

void USBIOXCTL_SetStatus(unsigned int index, unsigned char status) {
    WithChip(index, 0, [&](FlashChip& c) { return c.SetStatus(status), 0; });
}

unsigned char USBIOXCTL_GetStatus(unsigned int index) {
    return WithChip(index, static_cast<unsigned char>(0xFF), [&](FlashChip& c) { return c.Status(); });
}

void USBIOXCTL_SetWriteProtectPin(unsigned int index, int asserted) {
    WithChip(index, 0, [&](FlashChip& c) { return c.SetWriteProtectPin(asserted != 0), 0; });
}

void USBIOXCTL_SetBusyPolls(unsigned int index, int kind, unsigned int polls) {
    // kind indexes the chip's busy table, so out-of-range kinds are dropped.
    if (kind < 0 || kind >= USBIOXCTL_BUSY_KINDS) return;
    WithChip(index, 0, [&](FlashChip& c) { return c.SetBusyPolls(kind, polls), 0; });
}

int USBIOXCTL_FailCall(const char* function, unsigned int skip, unsigned int count) {
    static const char* const kCalls[] = {"USBIO_OpenDevice",  "USBIO_CloseDevice",     "USBIO_SetStream",
                                         "USBIO_SetExclusive", "USBIO_ResetDevice",     "USBIO_SetDeviceNotify",
                                         "USBIO_GetDrvVersion", "USBIO_StreamSPI4"};
    // Only the eight bridge calls are accepted. The name is checked before taking the lock since
    // it needs no shared state.
    if (function == nullptr ||
        std::none_of(std::begin(kCalls), std::end(kCalls), [&](const char* c) { return std::strcmp(c, function) == 0; }))
        return 0;
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    // A new fault replaces any earlier one for the name, and count 0 makes it never fail.
    e.faults[function] = usbiox::Fault{skip, count};
    return 1;
}

void USBIOXCTL_FailTransfer(unsigned char opcode, unsigned int skip, unsigned int count) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    // Any opcode is accepted, including ones the chip does not know.
    e.transferFaults[opcode] = usbiox::Fault{skip, count};
}

int USBIOXCTL_IsOpen(unsigned int index) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    Bridge* b = e.Find(index);
    return b != nullptr && b->open ? 1 : 0;
}

size_t USBIOXCTL_GetLogCount(void) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    return e.log.size();
}

int USBIOXCTL_GetLogLine(size_t i, char* out, size_t size) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    return CopyLine(e.log, i, out, size);
}

void USBIOXCTL_ClearLog(void) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.log.clear();
}

size_t USBIOXCTL_GetViolationCount(void) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    return e.violations.size();
}

int USBIOXCTL_GetViolation(size_t i, char* out, size_t size) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    return CopyLine(e.violations, i, out, size);
}

void USBIOXCTL_ClearViolations(void) {
    Emulator& e = Emulator::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.violations.clear();
}

int USBIOXCTL_RaiseEvent(unsigned int index, unsigned long event, int fromThread) {
    mPUSBIO_NOTIFY_ROUTINE routine = nullptr;
    {
        Emulator& e = Emulator::Get();
        std::lock_guard<std::mutex> lock(e.mutex);
        Bridge* b = e.Find(index);
        if (b != nullptr) routine = b->notify;
    }
    // The routine is copied under the lock and called after the lock is released. Otherwise a
    // routine that calls back into the bridge calls would block on the same non-recursive mutex.
    if (routine == nullptr) return 0;
    if (fromThread) {
        // The thread is joined, so the event has been handled when this returns.
        std::thread([routine, event] { routine(event); }).join();
    } else {
        routine(event);
    }
    return 1;
}

}  // extern "C"
