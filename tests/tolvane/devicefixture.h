#pragma once
// A simulated device on a pseudo-terminal and a boot-loader protocol object connected to it, with
// every text, error and progress report the object sends.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "devsim/devicesimulator.h"
#include "engine/protocol/tolvane.h"

namespace tolvanetest {

struct Captured {
    std::vector<std::string> texts;
    std::vector<unsigned short> levels;
    std::vector<std::pair<int, int>> errors;  // code, port
    std::vector<int> progress;

    bool HasText(const std::string& part) const;
    std::string AllTexts() const;
};

// Registers the capturing routines on an object.
void Capture(CBaseCallback& object, Captured& into);
// The same through a UART test instance's registrations.
void CaptureKx(void* handle, Captured& into);

// Bytes of a fixed pseudo-random sequence.
std::vector<uint8_t> Random(size_t size, uint32_t seed);

// Milliseconds of wall time since start.
long ElapsedMs(std::chrono::steady_clock::time_point start);

class DeviceTest : public testing::Test {
protected:
    // Starts the device and opens and connects the protocol object at 115200.
    void Boot(devsim::DeviceOptions options = {}, bool connect = true);
    void TearDown() override;
    unsigned Com() const { return sim->ComNumber(); }

    std::unique_ptr<devsim::DeviceSimulator> sim;
    CPtlFbt fbt;
    Captured seen;
    int com = 0;
};

}  // namespace tolvanetest
