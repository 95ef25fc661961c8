#include "devsim/flashschedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace devsim {
namespace {

constexpr FlashTimings kSheet {};

TEST(FlashScheduleTest, ChargesBlocksSectorsAndPagesWithData) {
    const FlashSchedule flash(kSheet);
    struct Case {
        uint32_t address, length;
        uint64_t micros;
    } cases[] = {
        {0x10000, 0x10000, 150000},            // one whole block
        {0x10000, 0x80000, 8 * 150000},        // the longest erase
        {0x1000, 0x2000, 2 * 45000},           // sectors inside a block
        {0x1800, 0x10, 45000},                 // a touched sector counts whole
        {0xF000, 0x11000, 45000 + 150000},     // a sector, then a whole block
    };
    for (const Case& c : cases) EXPECT_EQ(flash.EraseMicros(c.address, c.length), c.micros) << std::hex << c.address;

    std::vector<uint8_t> data(1024, 0xFF);
    EXPECT_EQ(flash.ProgramMicros(0, data.data(), 1024), 0u);  // blank pages are not programmed
    data[0] = 0;
    data[300] = 0;
    EXPECT_EQ(flash.ProgramMicros(0, data.data(), 1024), 2u * 700);
    const std::vector<uint8_t> zeros(256, 0x00);
    EXPECT_EQ(flash.ProgramMicros(0x80, zeros.data(), 256), 2u * 700);  // crosses a page boundary
}

TEST(FlashScheduleTest, ProgramsWaitForTheirEraseOnlyAndRunBeforeLaterErases) {
    FlashSchedule flash(kSheet);
    flash.QueueErase(0, 0x20000, 0);  // two blocks, 150 ms each
    std::vector<uint8_t> data(256, 0x00);
    const uint64_t first = flash.QueueProgram(0x100, data.data(), 256, 1000);
    const uint64_t second = flash.QueueProgram(0x10100, data.data(), 256, 2000);
    std::vector<FlashSchedule::Finished> done = flash.RunUntil(1000000);
    ASSERT_EQ(done.size(), 2u);
    // The first page goes right after its block, before the second block's erase.
    EXPECT_EQ(done[0].id, first);
    EXPECT_EQ(done[0].at, 150000u + 700);
    EXPECT_EQ(done[1].id, second);
    EXPECT_EQ(done[1].at, 150000u + 700 + 150000 + 700);
    EXPECT_TRUE(flash.Idle());
    EXPECT_EQ(flash.QueuedProgramBytes(), 0u);
}

TEST(FlashScheduleTest, DrainRunsEverythingQueuedAndStopsTheClockAtIdle) {
    FlashSchedule flash(kSheet);
    flash.QueueErase(0x1000, 0x1000, 500);
    std::vector<uint8_t> data(512, 0x12);
    flash.QueueProgram(0x1000, data.data(), 512, 600);
    EXPECT_EQ(flash.QueuedProgramBytes(), 512u);
    std::vector<FlashSchedule::Finished> done;
    EXPECT_EQ(flash.Drain(700, &done), 500u + 45000 + 2 * 700);
    EXPECT_EQ(done.size(), 1u);
    EXPECT_EQ(flash.NextEvent(), UINT64_MAX);
    // An idle flash answers at once.
    EXPECT_EQ(flash.Drain(90000, nullptr), 90000u);
}

TEST(FlashScheduleTest, TimingsOffCostNothing) {
    FlashSchedule flash(FlashTimings::None());
    flash.QueueErase(0, 0x80000, 10);
    std::vector<uint8_t> data(4096, 0);
    flash.QueueProgram(0, data.data(), 4096, 10);
    EXPECT_EQ(flash.Drain(10, nullptr), 10u);
}

}  // namespace
}  // namespace devsim
