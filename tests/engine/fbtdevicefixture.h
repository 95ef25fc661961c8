#pragma once
// A simulated device and a boot-loader flash engine connected to it, with every text, error and
// progress report the engine's protocol object sends, and whole-flash images made by the image
// builder. The device is the in-process one on the in-memory link, in virtual time; a fixture
// that sets overPty puts the same device on a pseudo-terminal, in real time.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devsim/devicesimulator.h"
#include "devsim/linkeddevice.h"
#include "engine/vantric.h"
#include "image/fimbrel.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/tolvane/devicefixture.h"

namespace fbttest {

constexpr uint32_t kFlash = 0x400000;
constexpr uint32_t kRestoreKeyAt = 0x3FE000;

// A whole-flash image made by the builder from partition files of every type and a key image.
struct BuiltImage {
    std::string path;
    std::vector<uint8_t> bytes;
    KSYS_GLOBAL_PARTITION_INFO record;
    std::vector<uint8_t> eckSource;  // the key image loaded as ECK
};
// Partition data from seed.
BuiltImage BuildImage(uint32_t seed, const std::string& name = "image.nfi");

// Both global copies as they lie in flash: record at 0 and 4096, 0xFF elsewhere.
std::vector<uint8_t> TablesOf(const KSYS_GLOBAL_PARTITION_INFO& a, const KSYS_GLOBAL_PARTITION_INFO& b);
// The record with its CRC-16s renewed.
KSYS_GLOBAL_PARTITION_INFO Sealed(const KSYS_GLOBAL_PARTITION_INFO& record);

class FbtDeviceTest : public flashtest::FlashTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the device, opens the engine's port at 115200 and connects.
    void Boot(devsim::DeviceOptions options = {}, bool connect = true);
    void SetFaults(const devsim::FaultOptions& faults);
    // Stops the device, closing the engine's port first.
    void Stop();
    // Restarts the device on the same flash file, healthy, and reconnects.
    void Reboot();
    // A device holding image, with its own boot records and restore key (distinct patterns).
    void LoadDevice(const std::vector<uint8_t>& image);
    std::vector<devsim::OpRecord> Ops(devsim::OpKind kind) const { return sim->Operations(kind); }

    bool overPty = false;
    std::unique_ptr<CFBTEngine> engine = std::make_unique<CFBTEngine>();
    std::unique_ptr<devsim::LinkedDevice> linked;
    std::unique_ptr<devsim::DeviceSimulator> pty;
    devsim::DeviceState* sim = nullptr;
    devsim::DeviceOptions options;
    tolvanetest::Captured seen;
    int com = 0;
};

}  // namespace fbttest
