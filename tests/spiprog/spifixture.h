#pragma once
// A test bench for the SPI programmer: the emulated bridge reset to one chip, virtual time, no
// parent window, an empty last-error text, and helpers over the emulator's log and memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spiprog/wyrlink.h"

namespace spitest {

extern const unsigned char kId64K[5];  // 64 KiB, maker 0xEF
extern const unsigned char kId1M[5];   // 1 MiB, maker 0x20
constexpr unsigned kSize64K = 0x10000;
constexpr unsigned kSize1M = 0x100000;

// The SPI frames of the call log ("06", "D8 010000", ...), without the bridge calls.
std::vector<std::string> Frames();
// Every line of the call log.
std::vector<std::string> CallLog();
std::vector<std::string> Violations();
std::vector<unsigned char> Memory(unsigned index, unsigned address, unsigned length);
// The last-error text, handed out once.
std::string LastError();

// Records progress and info texts.
struct Recorder {
    std::vector<int> progress;
    std::vector<std::string> texts;
    static int OnProgress(int percent, void* context);
    static int OnInfo(char* text, unsigned short level, void* context);
};

class SpiBench : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Chip of bridge 0, filled with 0xCC (neither erased nor zero).
    void UseChip(const unsigned char* id, unsigned size, unsigned index = 0);
    // The chips must see no rule violation unless a test allows it.
    bool allowViolations = false;
};

}  // namespace spitest
