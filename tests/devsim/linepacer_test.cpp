#include "devsim/linepacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace devsim {
namespace {

TEST(LinePacer, LineTimeIsTenBitsAByte) {
    struct Case {
        uint64_t bytes;
        uint32_t baud;
        uint64_t micros;
    };
    const Case cases[] = {
        {11520, 115200, 1000000},  // 115200 baud moves 11520 bytes a second
        {1, 115200, 87},           // 86.8 us, rounded up
        {92160, 921600, 1000000},
        {300000, 3000000, 1000000},
        {4128768, 3000000, 13762560},  // what the station writes, at 3 Mbaud
        {100, 0, 0},                   // no pacing
    };
    for (const Case& c : cases) EXPECT_EQ(LineTimeMicros(c.bytes, c.baud), c.micros) << c.baud;
}

// A pacer on a clock of the test's own: waiting moves it on, nothing else does.
class LinePacerTest : public testing::Test {
protected:
    using Clock = LinePacer::Clock;
    void SetUp() override {
        pacer.SetClock([this] { return now; }, [this](Clock::time_point when) { now = std::max(now, when); });
    }
    long MicrosSince(Clock::time_point start) const {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count());
    }

    Clock::time_point now = Clock::time_point {} + std::chrono::hours(1);
    LinePacer pacer;
};

TEST_F(LinePacerTest, RepliesTakeTheLineTimeAndTheTurnaround) {
    pacer.Configure(115200, 5000);
    const auto start = now;
    pacer.Received(1152, start);  // 100 ms on the line
    pacer.Turnaround();           // 5 ms
    pacer.Sending(576);           // 50 ms
    pacer.Sending(576);           // 50 ms
    EXPECT_EQ(MicrosSince(start), 205000);
}

TEST_F(LinePacerTest, BytesThatWaitedWhileTheDeviceWasBusyArriveBehindTheLastOnes) {
    pacer.Configure(115200, 0);
    const auto start = now;
    pacer.Received(576, start);  // 50 ms
    // The device was busy for 100 ms; what it reads now came in behind the first bytes, on a
    // line that never stopped, so it is there 50 ms after them and no waiting is due.
    now += std::chrono::milliseconds(100);
    const auto before = now;
    pacer.Received(576, start);
    EXPECT_EQ(now, before);
    // After the line was seen empty, new bytes start no earlier than that.
    const auto idle = now;
    pacer.Received(576, idle);
    EXPECT_EQ(MicrosSince(idle), 50000);
}

TEST_F(LinePacerTest, OffWhenNoRate) {
    pacer.Configure(0, 100000);
    const auto start = now;
    pacer.Received(1000000, start);
    pacer.Turnaround();
    pacer.Sending(1000000);
    EXPECT_EQ(now, start);
}

}  // namespace
}  // namespace devsim
