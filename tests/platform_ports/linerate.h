#pragma once
// Reads back the rates a terminal records (kept apart: the kernel's termios clashes with libc's).

#include <cstdint>
#include <string>

namespace porttest {

struct LineRates {
    uint32_t input = 0;
    uint32_t output = 0;
};

// The rates recorded for the terminal at path; zeros when it cannot be read.
LineRates RecordedRates(const std::string& path);

}  // namespace porttest
