#pragma once
// A simulated device and a boot-loader protocol object connected to it, with every text, error and
// progress report the object sends. The device is the in-process one on the in-memory link, in
// virtual time; the integration cases put the same device on a pseudo-terminal.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devsim/devicesimulator.h"
#include "devsim/linkeddevice.h"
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

// Milliseconds of the platform clock since start (virtual in the device tests).
uint32_t ElapsedMs(uint32_t start);

// The device tests run in virtual time: every wait of the protocol and the device is a step of
// the platform clock.
class VirtualTimeTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Opens and connects the protocol object on a started device's number at 115200.
void OpenAndConnect(CPtlFbt& fbt, Captured& seen, int com, bool connect);

// A simulated device of type Sim, started by Boot, and the protocol object opened and connected
// to it at 115200; Base sets up the time it runs on.
template <typename Sim, typename Base>
class DeviceFixture : public Base {
protected:
    void Boot(devsim::DeviceOptions options = {}, bool connect = true) {
        sim = std::make_unique<Sim>(std::move(options));
        ASSERT_EQ(sim->Start(), "");
        com = static_cast<int>(sim->ComNumber());
        OpenAndConnect(fbt, seen, com, connect);
    }
    void TearDown() override {
        fbt.FBT_ClosePort();
        if (sim) sim->Stop();
        Base::TearDown();
    }
    unsigned Com() const { return sim->ComNumber(); }

    std::unique_ptr<Sim> sim;
    CPtlFbt fbt;
    Captured seen;
    int com = 0;
};

// The in-process device on the in-memory link, in virtual time.
using DeviceTest = DeviceFixture<devsim::LinkedDevice, VirtualTimeTest>;
// The same over a pseudo-terminal, in real time.
using PtyDeviceTest = DeviceFixture<devsim::DeviceSimulator, testing::Test>;

}  // namespace tolvanetest
