#include "devsim/linepacer.h"

#include <gtest/gtest.h>

#include <thread>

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

TEST(LinePacer, RepliesTakeTheLineTimeAndTheTurnaround) {
    using Clock = LinePacer::Clock;
    LinePacer pacer;
    pacer.Configure(115200, 5000);
    auto start = Clock::now();
    pacer.Received(1152, start);  // 100 ms on the line
    pacer.Turnaround();    // 5 ms
    pacer.Sending(576);    // 50 ms
    pacer.Sending(576);    // 50 ms
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    EXPECT_GE(took, 205000);
}

TEST(LinePacer, BytesThatWaitedWhileTheDeviceWasBusyArriveBehindTheLastOnes) {
    using Clock = LinePacer::Clock;
    LinePacer pacer;
    pacer.Configure(115200, 0);
    auto start = Clock::now();
    pacer.Received(576, start);  // 50 ms
    // The device was busy for 100 ms; what it reads now came in behind the first bytes, on a
    // line that never stopped, so it is there 50 ms after them and no waiting is due.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto before = Clock::now();
    pacer.Received(576, start);
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(20));
    // After the line was seen empty, new bytes start no earlier than that.
    auto idle = Clock::now();
    pacer.Received(576, idle);
    EXPECT_GE(Clock::now() - idle, std::chrono::milliseconds(50));
}

TEST(LinePacer, OffWhenNoRate) {
    LinePacer pacer;
    pacer.Configure(0, 100000);
    auto start = LinePacer::Clock::now();
    pacer.Received(1000000, start);
    pacer.Turnaround();
    pacer.Sending(1000000);
    EXPECT_LT(LinePacer::Clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace devsim
