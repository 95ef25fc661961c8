/*
 * Checks the elapsed-time text of CMiscEngine against a scripted tick source instead of the real
 * clock. Each case sets the ticks that StartTimer or Init and then RetrieveTimeElapsed will read.
 * TearDown removes the tick source after every test.
 */
#include "engine/miscengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

// The clock gives the ticks in turn, the last one again and again (the seam is called through
// copies, so the count is shared).
void TicksInTurn(std::vector<uint32_t> ticks) {
    auto next = std::make_shared<size_t>(0);
    // With {5, 2005} the first read gives 5, the second gives 2005, and every later read gives
    // 2005 again.
    plat::SetTickSource([ticks, next] { return ticks[std::min((*next)++, ticks.size() - 1)]; });
}

class MiscEngine : public testing::Test {
protected:
    void TearDown() override { plat::SetTickSource(nullptr); }
    CMiscEngine engine_;
};

TEST_F(MiscEngine, ElapsedTimeTexts) {
    // Spans under 1000 ticks print as "ms". Whole seconds drop the fraction, so 2000 prints as "2
    // s". Other spans keep three decimals, so 1050 prints as "1.050 s". In the wrap case, unsigned
    // subtraction gives 0x2F0 - 0xFFFFFF00 = 0x3F0 = 1008.
    struct Case {
        uint32_t start;
        uint32_t end;
        const char* text;
    } cases[] = {
        {1000, 1999, "999 ms"},       {5, 2005, "2 s"},          {0, 1050, "1.050 s"},
        {100, 61334, "61.234 s"},     {7, 1008, "1.001 s"},      {0, 0, "0 ms"},
        {0xFFFFFF00u, 0x000002F0u, "1.008 s"},  // across the tick's wrap
        {0, 0xFFFFFFFFu, "4294967.295 s"},
    };
    for (const Case& c : cases) {
        TicksInTurn({c.start, c.end});
        engine_.StartTimer();
        char out[CMiscEngine::kElapsedTextSize + 4];
        // The 0x55 fill lets the check after the call show that nothing was written at or past
        // kElapsedTextSize.
        std::memset(out, 0x55, sizeof out);
        engine_.RetrieveTimeElapsed(out);
        EXPECT_STREQ(out, c.text) << c.start << " " << c.end;
        EXPECT_EQ(out[CMiscEngine::kElapsedTextSize], 0x55);
    }
}

// StartTimer reads 500 and the first end read is also 500, so the end is read once more and gives
// 520, which yields 20 ms.
TEST_F(MiscEngine, EqualTicksAreReadOnceMore) {
    TicksInTurn({500, 500, 520});
    engine_.StartTimer();
    char out[CMiscEngine::kElapsedTextSize];
    engine_.RetrieveTimeElapsed(out);
    EXPECT_STREQ(out, "20 ms");
}

// The expected "3 s" holds only if Init sets the start to tick 0, so the single scripted tick of
// 3000 serves as the end.
TEST_F(MiscEngine, InitMeasuresFromTickZero) {
    TicksInTurn({3000});
    engine_.Init();
    char out[CMiscEngine::kElapsedTextSize];
    engine_.RetrieveTimeElapsed(out);
    EXPECT_STREQ(out, "3 s");
}

}  // namespace
