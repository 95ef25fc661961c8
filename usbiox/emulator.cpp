/*
 * Holds the emulator singleton and its fault counters. The constructor runs Reset, so the first
 * Get finds bridge 0 present with the default chip.
 */
#include "usbiox/emulator.h"

#include "usbiox/usbioxctl.h"

namespace usbiox {

// Skipped calls pass first, then count calls fail. With skip 2 and count 1, calls one and two
// pass, call three fails and later calls pass. USBIOXCTL_FOREVER never counts down.
bool Fault::Take() {
    if (skip > 0) {
        --skip;
        return false;
    }
    if (count == 0) return false;
    if (count != USBIOXCTL_FOREVER) --count;
    return true;
}

Emulator& Emulator::Get() {
    static Emulator e;
    return e;
}

std::unique_ptr<FlashChip> DefaultChip() {
    static const unsigned char kDefaultId[5] = {0xEF, 0x40, 0x16, 0xFF, 0xFF};
    return std::make_unique<FlashChip>(kDefaultId, 4u << 20);
}

Emulator::Emulator() { Reset(); }

void Emulator::Reset() {
    for (Bridge& b : bridges_) b = Bridge{};
    bridges_[0].present = true;
    bridges_[0].chip = DefaultChip();
    violations.clear();
    log.clear();
    faults.clear();
    transferFaults.clear();
}

Bridge* Emulator::Find(unsigned index) { return index < bridges_.size() ? &bridges_[index] : nullptr; }

bool Emulator::Fails(const std::string& function) {
    auto it = faults.find(function);
    return it != faults.end() && it->second.Take();
}

bool Emulator::TransferFails(unsigned char opcode) {
    auto it = transferFaults.find(opcode);
    return it != transferFaults.end() && it->second.Take();
}

}  // namespace usbiox
