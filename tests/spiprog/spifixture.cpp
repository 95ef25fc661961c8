/*
 * Implements the SPI bench helpers over the emulated bridge: readers of its call log, violation
 * list and chip memory, the last-error text, and a callback recorder. SetUp resets the bridge
 * first, then drops any stale last-error text and installs the default 64 KiB chip. TearDown fails
 * the test on any chip violation unless the test opted out.
 */
#include "tests/spiprog/spifixture.h"

#include "platform/clock.h"
#include "tests/usbiox/emulatorlog.h"
#include "usbiox/usbioxctl.h"

namespace spitest {

const unsigned char kId64K[5] = {0xEF, 0x40, 0x10, 0x00, 0x00};
const unsigned char kId1M[5] = {0x20, 0x20, 0x14, 0x00, 0x00};

std::vector<std::string> CallLog() { return emutest::CallLog(); }

std::vector<std::string> Frames() {
    std::vector<std::string> out;
    for (const std::string& line : CallLog()) {
        // Keeps only lines starting with "SPI " and drops the word after it, so "SPI x 06" becomes
        // "06". With no second space, npos + 1 wraps to 0 and the whole line is kept.
        if (line.rfind("SPI ", 0) == 0) out.push_back(line.substr(line.find(' ', 4) + 1));
    }
    return out;
}

std::vector<std::string> Violations() { return emutest::Violations(); }

std::vector<unsigned char> Memory(unsigned index, unsigned address, unsigned length) {
    // The buffer starts zero-filled and is returned even when the read fails; the expectation only
    // records the failure.
    std::vector<unsigned char> out(length);
    EXPECT_EQ(USBIOXCTL_ReadMemory(index, address, out.data(), length), 1);
    return out;
}

std::string LastError() {
    char text[256] = {};
    KSPI_GetLastError(text);
    return text;
}

int Recorder::OnProgress(int percent, void* context) {
    static_cast<Recorder*>(context)->progress.push_back(percent);
    return 0;
}

int Recorder::OnInfo(char* text, unsigned short, void* context) {
    if (context != nullptr) static_cast<Recorder*>(context)->texts.emplace_back(text);
    return 0;
}

void SpiBench::SetUp() {
    USBIOXCTL_Reset();
    plat::UseVirtualTime();
    GlobalSpiParentHandle = nullptr;
    // Reading the text hands it out, so each test starts with none pending.
    LastError();
    UseChip(kId64K, kSize64K);
}

void SpiBench::TearDown() {
    GlobalSpiParentHandle = nullptr;
    if (!allowViolations) {
        EXPECT_EQ(Violations(), std::vector<std::string>{});
    }
}

void SpiBench::UseChip(const unsigned char* id, unsigned size, unsigned index) {
    ASSERT_EQ(USBIOXCTL_SetChip(index, id, size), 1);
    USBIOXCTL_FillMemory(index, 0xCC);
    // The log is cleared last so it holds only the test's own calls, not the chip setup.
    USBIOXCTL_ClearLog();
}

}  // namespace spitest
