/*
 * Covers the runtime shims: rand with an injectable source, a virtual clock that Sleep advances,
 * an injectable local time with strftime-style formatting, a debug sink that feeds a capture
 * callback and the file in STATION_DEBUG_OUTPUT, and a length-capped Format.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/debugsink.h"
#include "platform/random.h"
#include "platform/textformat.h"
#include "tests/support/testfolder.h"

TEST(Random, UnseededSequenceMatchesTheCRuntime) {
    // The first numbers of an unseeded 15-bit C runtime generator.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) EXPECT_EQ(plat::Rand(), e);
    plat::SRand(1);
    EXPECT_EQ(plat::Rand(), 41);
    plat::SetRandSource([] { return 0x12345; });
    // Rand keeps the low 15 bits of the source: 0x12345 & 0x7FFF is 0x2345.
    EXPECT_EQ(plat::Rand(), 0x2345);
}

TEST(Clock, VirtualTimeRunsSleepsWithoutDelay) {
    // Starting 0x100 below the 32-bit limit, a 0x200 sleep wraps the tick to 0x100, so the
    // unsigned difference is right while the new reading is below start.
    plat::UseVirtualTime(0xFFFFFF00u);
    uint32_t start = plat::TimeGetTime();
    plat::Sleep(0x200);
    EXPECT_EQ(static_cast<uint32_t>(plat::TimeGetTime() - start), 0x200u);  // wraps like a 32-bit tick
    EXPECT_LT(plat::TimeGetTime(), start);
}

TEST(Clock, LocalTimeSeamAndFormat) {
    plat::SetLocalTimeSource([] { return plat::LocalTime{2026, 3, 4, 5, 6, 7, 890, 3}; });
    EXPECT_EQ(plat::FormatLocalTime("Framewise%Y-%m-%d.log", plat::GetLocalTime()), "Framewise2026-03-04.log");
    EXPECT_EQ(plat::FormatLocalTime("%H%M%S", plat::GetLocalTime()), "050607");
}

TEST(DebugSink, CaptureAndFileTarget) {
    std::vector<std::string> lines;
    plat::SetDebugCapture([&](const std::string& s) { lines.push_back(s); });
    std::string file = testsupport::InTest("debug.txt");
    ::setenv("STATION_DEBUG_OUTPUT", file.c_str(), 1);
    plat::OutputDebugString("ERROR: one\n");
    plat::OutputDebugString("two\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"ERROR: one\n", "two\n"}));
    EXPECT_EQ(testsupport::ReadText(file), "ERROR: one\ntwo\n");
}

TEST(TextFormat, CutsAtTheLimit) {
    // The limit is the number of characters kept: 5 gives "abc-4" and 0 gives an empty string.
    EXPECT_EQ(plat::Format(5, "%s-%d", "abc", 42), "abc-4");
    EXPECT_EQ(plat::Format(64, "%s-%d", "abc", 42), "abc-42");
    EXPECT_EQ(plat::Format(0, "%d", 1), "");
    EXPECT_EQ(plat::Format(1023, "%s", std::string(5000, 'x').c_str()).size(), 1023u);
}
