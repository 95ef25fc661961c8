#pragma once
// The process-wide state of the emulated bridges: presence, open state, notify routines, their
// chips, injected faults, the call log and the violation list. Every access holds the lock.

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usbiox/flashchip.h"
#include "usbiox/usbiox.h"

namespace usbiox {

// The chip a bridge has until a test sets another: 4 MiB, JEDEC id EF 40 16.
std::unique_ptr<FlashChip> DefaultChip();

struct Bridge {
    bool present = false;
    bool open = false;
    mPUSBIO_NOTIFY_ROUTINE notify = nullptr;
    std::unique_ptr<FlashChip> chip;
};

struct Fault {
    unsigned skip = 0;
    unsigned count = 0;
    // True when this call is to fail; counts the call.
    bool Take();
};

class Emulator {
public:
    static Emulator& Get();

    void Reset();
    // The bridge of index, or null when the index is out of range.
    Bridge* Find(unsigned index);
    // True when the named call is to fail now (and logs the call with its outcome).
    bool Fails(const std::string& function);
    bool TransferFails(unsigned char opcode);
    void Log(std::string line) { log.push_back(std::move(line)); }

    std::mutex mutex;
    std::vector<std::string> violations;
    std::vector<std::string> log;
    std::map<std::string, Fault> faults;
    std::map<unsigned char, Fault> transferFaults;

private:
    Emulator();
    std::array<Bridge, 8> bridges_;
};

}  // namespace usbiox
