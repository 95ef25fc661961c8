/*
 * Tests the image-library diagnostics. Error traces go to the debugger output, which the fixture
 * collects in lines_, and to a process-wide last-error text that is handed out once. Progress
 * positions are posted only to a window registered with SetFimbrelTopLevel. Debug traces go to one
 * log file per local date under program/error, and library logs go to program/trace.log. The
 * remaining tests cover hex dump lines and the KiB size text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/fimbrel.h"
#include "image/kimglog.h"
#include "platform/clock.h"
#include "platform/debugsink.h"
#include "platform/fileutil.h"
#include "platform/winmsg.h"
#include "tests/support/programfoldertest.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;

namespace {

// Captures the debugger output of one test and drains the process-wide last-error text.
class Diagnostics : public testsupport::ProgramFolderTest {
protected:
    void SetUp() override {
        // Reading the last error empties it. Draining before the base SetUp keeps text from an
        // earlier test out of this one.
        char drain[kKimgLastErrorSize] = {};
        KIMG_GetLastError(drain);
        ProgramFolderTest::SetUp();
    }
};

}  // namespace

// The message is 26 characters long. GetLastError copies them without a terminator, so out[26]
// keeps its '#'.
TEST_F(Diagnostics, LastErrorIsHandedOutOnceWithoutTerminator) {
    KIMG_ERROR_TRACE("Load %s is failed.", "/x/TOP.bin");
    ASSERT_EQ(lines_, std::vector<std::string>{"Load /x/TOP.bin is failed."});

    char out[kKimgLastErrorSize];
    std::memset(out, '#', sizeof out);
    KIMG_GetLastError(out);
    EXPECT_EQ(std::string(out, 20), "Load /x/TOP.bin is f");
    EXPECT_EQ(out[26], '#');  // no terminator written

    std::memset(out, 0, sizeof out);
    KIMG_GetLastError(out);
    EXPECT_EQ(out[0], '\0');  // cleared: the second call leaves the buffer alone
}

// A 400-character message is cut to 255 characters in both the stored text and the debugger line.
// The buffer is zeroed and 16 bytes larger, so strlen stops at the cut.
TEST_F(Diagnostics, LongLastErrorIsCutAt255) {
    std::string big(400, 'e');
    KIMG_ERROR_TRACE("%s", big.c_str());
    char out[kKimgLastErrorSize + 16] = {};
    KIMG_GetLastError(out);
    EXPECT_EQ(std::strlen(out), 255u);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].size(), 255u);
}

// Position 50 arrives in wParam with lParam 0, under the message id registered as
// KLOD_OPMS_LOG_DP. Position 60, sent after the window is cleared, is dropped.
TEST_F(Diagnostics, ProgressGoesToTheWindowOnlyWhenOneIsSet) {
    std::vector<std::pair<unsigned, uintptr_t>> seen;
    plat::HWND w = plat::CreateWindowTarget([&](unsigned msg, uintptr_t wp, intptr_t lp) {
        EXPECT_EQ(lp, 0);
        seen.emplace_back(msg, wp);
        return intptr_t{0};
    });
    SetFimbrelTopLevel(nullptr);
    SetFimbrelPosition(50);
    EXPECT_TRUE(seen.empty());

    SetFimbrelTopLevel(w);
    EXPECT_EQ(globalFimbrelHwnd, w);
    SetFimbrelPosition(50);
    SetFimbrelTopLevel(nullptr);
    SetFimbrelPosition(60);
    plat::DestroyWindowTarget(w);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, KLOD_OPMS_LOG_DP);
    EXPECT_EQ(seen[0].first, plat::RegisterWindowMessage("KLOD_OPMS_LOG_DP"));
    EXPECT_EQ(seen[0].second, 50u);
}

// The file name comes from the local date, so 23:59:58 on the 4th and 00:00:01 on the 5th go to
// separate files. The day file holds 32 + 10 = 42 bytes, and nothing reaches the debugger.
TEST_F(Diagnostics, DailyLogTakesEveryLineOfADayInOneFile) {
    plat::SetLocalTimeSource([] { return plat::LocalTime{2026, 3, 4, 23, 59, 58, 0, 3}; });
    KIMG_DBG_TRACE("* %-8s : address = 0x%06X\n", "TOP", 0x10000);
    KIMG_DBG_TRACE("%s", "100% done\n");
    std::string day = InTest("program/error/Framewise2026-03-04.log");
    EXPECT_EQ(ReadText(day), "* TOP      : address = 0x010000\n100% done\n");

    plat::SetLocalTimeSource([] { return plat::LocalTime{2026, 3, 5, 0, 0, 1, 0, 4}; });
    KIMG_DBG_TRACE("next day\n");
    EXPECT_EQ(ReadText(InTest("program/error/Framewise2026-03-05.log")), "next day\n");
    EXPECT_EQ(ReadText(day).size(), 42u);
    EXPECT_TRUE(lines_.empty());

    std::string big(3000, 'L');
    // The 3000-character line is capped at 1023 characters, added after the 9 bytes of "next
    // day\n".
    KIMG_DBG_TRACE("%s", big.c_str());
    EXPECT_EQ(ReadText(InTest("program/error/Framewise2026-03-05.log")).size(), 9u + 1023u);
}

TEST_F(Diagnostics, LibraryLogWritesToTheDefaultTraceFile) {
    KIMG_LOG_DP("ERROR: Get 0x%04x is failed.\n", 0x1a);
    EXPECT_EQ(ReadText(InTest("program/trace.log")), "ERROR: Get 0x001a is failed.\n");
}

// Each line holds the time with milliseconds, a three-digit byte count, and each byte as two
// uppercase hex digits and a space. A zero count still gives a line.
TEST_F(Diagnostics, HexDumpLine) {
    plat::SetLocalTimeSource([] { return plat::LocalTime{2026, 1, 2, 9, 8, 7, 65, 5}; });
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    HEX_DUMP_TRACE(bytes, 3);
    HEX_DUMP_TRACE(bytes, 0);
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0], "[09:08:07.065] 003: 00 AB 7F \n");
    EXPECT_EQ(lines_[1], "[09:08:07.065] 000: \n");
}

// The text is six characters wide. Exact multiples of 1024 print whole KiB, and other sizes print
// two decimals: 1536 gives 1.50, 1023 gives 1.00 and 1 gives 0.00.
TEST(SizeText, WholeAndFractionalKiB) {
    struct Case {
        unsigned size;
        const char* text;
    } cases[] = {{262144, "   256"}, {1536, "  1.50"}, {0, "     0"}, {1, "  0.00"}, {4194304, "  4096"},
                 {1023, "  1.00"}};
    for (const Case& c : cases) EXPECT_EQ(SIZE_KB_TEXT(c.size), c.text) << c.size;
}
