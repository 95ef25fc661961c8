/*
 * Tests the run log: how blocks, events and lines reach the list with their colours, the debug
 * report written during a run, and how FinishRun turns reports into PASS or FAIL files or keeps
 * them. A FixedClock pins the local time, so report names and time stamps are known. Reports live
 * in program/Report under the test folder and are named by kind, date and time to the second, so
 * runs in the same second share a file.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/fileutil.h"
#include "station/corveldlg.h"
#include "tests/station/qtenvironment.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;

namespace {

// A local time the test moves; starts at the shared fixed time (10:30:05).
class FixedClock {
public:
    FixedClock() {
        // The lambda captures this, so the clock must outlive any read of the local time; each
        // test declares it before the dialog.
        plat::SetLocalTimeSource([this] { return m_now; });
    }
    void SetSecond(int second) { m_now.second = second; }

private:
    plat::LocalTime m_now = testsupport::kFixedLocalTime;
};

std::string Report(const std::string& name) { return InTest("program/Report/" + name); }

std::set<std::string> ReportFiles() {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(InTest("program/Report"), ec))
        names.insert(entry.path().filename().string());
    return names;
}

const char* kDbg05 = "DUT_Report_DBG_2024_01_12_103005.txt";
const char* kDbg09 = "DUT_Report_DBG_2024_01_12_103009.txt";
const char* kFail05 = "DUT_Report_FAIL_2024_01_12_103005.txt";
const char* kPass09 = "DUT_Report_PASS_2024_01_12_103009.txt";

// The steps of a short run that fails to open the link.
void ScriptedRun(CCorvelDlg& dlg) {
    dlg.WriteLogBlock("[Handle] Check Test Available", "[Result] Starting...", 0, "");
    dlg.WriteLogBlock("[Handle] Open Device Uart", "[Result] Uart is unuseable", 10, "Please check device uart.");
    dlg.WriteLogEvent("* COM3 Remove", 10);
    dlg.WriteLogLine("* 100% done", 13);
    dlg.WriteLogLine("TOP: /p.\n", 13);
}

// This is the debug report text of ScriptedRun up to its last line. Each block after the first
// opens with a blank line, then a time line and its handle; events also get a time line, plain
// lines do not.
const std::string kRunLines =
    "[Time  ] 10:30:05\r\n[Handle] Check Test Available\r\n[Result] Starting...\r\n"
    "\r\n[Time  ] 10:30:05\r\n[Handle] Open Device Uart\r\n[Result] Uart is unuseable\r\n"
    "Please check device uart.\r\n"
    "\r\n[Time  ] 10:30:05\r\n* COM3 Remove\r\n"
    "* 100% done\r\n";

}  // namespace

TEST(RunLog, BlocksEventsAndLinesInTheListAndBothReports) {
    FixedClock clock;
    CCorvelDlg dlg;
    dlg.CreateDebugReport();
    EXPECT_EQ(dlg.DebugReportPath(), Report(kDbg05));
    EXPECT_EQ(ReadText(Report(kDbg05)), "");
    ScriptedRun(dlg);
    // In the debug report the last line keeps its own "\n" before the CRLF.
    EXPECT_EQ(ReadText(Report(kDbg05)), kRunLines + "TOP: /p.\n\r\n");

    // Time, handle and blank lines take colour 0. Result, message and event lines take the given
    // colour, and plain lines their own.
    const int colours[] = {0, 0, 0, 0, 0, 0, 10, 10, 0, 0, 10, 13, 13};
    ASSERT_EQ(dlg.m_listLog.GetCount(), 13);
    for (int i = 0; i < 13; ++i) {
        const std::string item = dlg.m_listLog.GetItemData(i);
        // The first item byte is the colour plus one, the second is always 2, and the text
        // follows.
        EXPECT_EQ(item[0], static_cast<char>(colours[i] + 1)) << i;
        EXPECT_EQ(item[1], static_cast<char>(2)) << i;
    }

    dlg.m_dwStartTime = 0;
    dlg.m_dwEndTime = 1005;
    // Failing renames the debug report to its FAIL name, leaving only that file, and adds the time
    // line in colour 3.
    dlg.FinishRun(1);
    EXPECT_EQ(dlg.m_staticStatus.text(), "FAILED");
    EXPECT_EQ(dlg.m_staticStatus.TextColor(), QColor(255, 0, 0));
    EXPECT_EQ(dlg.m_listLog.GetItemData(13), std::string("\x04\x02") + "[Consum] Time-Consuming: 1.005s");
    // In the final report the line's "\n" has become a space.
    EXPECT_EQ(ReadText(Report(kFail05)), kRunLines + "TOP: /p. \r\n[Consum] Time-Consuming: 1.005s\r\n");
    EXPECT_EQ(ReportFiles(), std::set<std::string>{kFail05});
}

TEST(RunLog, TimeConsumingTexts) {
    struct Case {
        uint32_t start, end;
        const char* text;
    } cases[] = {
        {0, 0, "[Consum] Time-Consuming: 0ms"},
        {0, 999, "[Consum] Time-Consuming: 999ms"},
        {0, 1000, "[Consum] Time-Consuming: 1.000s"},
        {0, 1005, "[Consum] Time-Consuming: 1.005s"},
        {0, 1050, "[Consum] Time-Consuming: 1.050s"},
        {100, 12445, "[Consum] Time-Consuming: 12.345s"},
        {0xFFFFFF00u, 0xF0u, "[Consum] Time-Consuming: 496ms"},
        {0, 0xFFFFFFFFu, "[Consum] Time-Consuming: 4294967.295s"},
    };
    for (const Case& c : cases) {
        // Below 1000 ms the text is in ms; from 1000 on it is in seconds with three decimals. The
        // difference is taken in uint32, so an end before the start wraps: 0xF0 - 0xFFFFFF00 =
        // 0x1F0 = 496 ms.
        EXPECT_EQ(CCorvelDlg::TimeConsumingText(c.end - c.start), c.text);
    }
}

TEST(RunLog, TwoFailedRunsInOneSecondShareOneReport) {
    FixedClock clock;
    CCorvelDlg dlg;
    for (const char* handle : {"[Handle] first", "[Handle] second"}) {
        dlg.m_listLog.ResetContent();
        dlg.CreateDebugReport();
        dlg.WriteLogBlock(handle, "[Result] Failed", 10, "");
        dlg.m_dwStartTime = 0;
        dlg.m_dwEndTime = 999;
        dlg.FinishRun(1);
    }
    auto run = [](const std::string& handle) {
        return "[Time  ] 10:30:05\r\n" + handle + "\r\n[Result] Failed\r\n[Consum] Time-Consuming: 999ms\r\n";
    };
    // Both runs fall in the same second, so the second FAIL report appends to the first.
    EXPECT_EQ(ReadText(Report(kFail05)), run("[Handle] first") + run("[Handle] second"));
    EXPECT_EQ(ReportFiles(), std::set<std::string>{kFail05});
}

TEST(RunLog, PassedRunKeepsTheStartUpReportAndRemovesItsOwn) {
    FixedClock clock;
    CCorvelDlg dlg;
    dlg.CreateDebugReport();
    dlg.WriteLogLine("start-up line", 13);
    // Moving the clock to 10:30:09 gives the run's debug report a new name, so the start-up report
    // is left alone.
    clock.SetSecond(9);
    dlg.m_listLog.ResetContent();
    dlg.CreateDebugReport();
    dlg.WriteLogBlock("[Handle] Write", "[Result] Successfully", 3, "");
    dlg.m_dwEndTime = 1000;
    dlg.FinishRun(0);
    EXPECT_EQ(dlg.m_staticStatus.text(), "PASSED");
    EXPECT_EQ(dlg.m_staticStatus.TextColor(), QColor(0, 128, 0));
    // The run's debug report became the PASS report, and the start-up one keeps its line.
    EXPECT_EQ(ReportFiles(), (std::set<std::string>{kDbg05, kPass09}));
    EXPECT_EQ(ReadText(Report(kDbg05)), "start-up line\r\n");
    EXPECT_EQ(ReadText(Report(kPass09)),
              "[Time  ] 10:30:09\r\n[Handle] Write\r\n[Result] Successfully\r\n[Consum] Time-Consuming: 1.000s\r\n");

    // Lines between runs go to the run's report path again, and that file stays.
    dlg.WriteLogEvent("* COM Change", 13);
    dlg.m_listLog.ResetContent();
    dlg.CreateDebugReport();
    dlg.FinishRun(0);
    // The event after the run writes to the 10:30:09 DBG name again, so that file exists once
    // more.
    EXPECT_TRUE(plat::FileExists(Report(kDbg09)));
}

TEST(RunLog, StartUpReportSharedWithARunInItsSecondIsKept) {
    FixedClock clock;
    CCorvelDlg dlg;
    dlg.CreateDebugReport();
    dlg.WriteLogLine("start-up", 13);
    dlg.m_listLog.ResetContent();
    dlg.CreateDebugReport();
    dlg.WriteLogLine("run", 13);
    dlg.FinishRun(1);
    // Both debug reports share one name within the same second. The FAIL report is added, and the
    // shared debug report keeps every line.
    EXPECT_EQ(ReadText(Report(kDbg05)), "start-up\r\nrun\r\n[Consum] Time-Consuming: 0ms\r\n");
    EXPECT_EQ(ReportFiles(), (std::set<std::string>{kDbg05, kFail05}));
}

TEST(RunLog, UnwritableReportFolderLeavesTheResult) {
    FixedClock clock;
    testsupport::WriteText(InTest("program/Report"), "a file, not a folder");
    CCorvelDlg dlg;
    dlg.CreateDebugReport();
    dlg.WriteLogBlock("[Handle] Write", "[Result] Successfully", 3, "");
    dlg.FinishRun(0);
    EXPECT_EQ(dlg.m_staticStatus.text(), "PASSED");
    // The time, handle, result and time-consuming lines are all there; the list and status do not
    // depend on the report.
    EXPECT_EQ(dlg.m_listLog.GetCount(), 4);
    EXPECT_EQ(ReadText(InTest("program/Report")), "a file, not a folder");
}

TEST(RunLog, ReportFolderRemovedDuringTheRunIsMadeAgain) {
    FixedClock clock;
    CCorvelDlg dlg;
    dlg.CreateDebugReport();
    dlg.WriteLogLine("line", 13);
    std::filesystem::remove_all(InTest("program/Report"));
    dlg.FinishRun(1);
    // FinishRun makes the folder again before writing.
    EXPECT_EQ(ReadText(Report(kFail05)), "line\r\n[Consum] Time-Consuming: 0ms\r\n");
}

TEST(RunLog, WorkerThreadReachesTheListOnlyThroughTheUiThread) {
    FixedClock clock;
    CCorvelDlg dlg;
    std::atomic<int> offThread{0};
    // Counts list insertions made off the UI thread, which must stay at zero.
    QObject::connect(dlg.m_listLog.model(), &QAbstractItemModel::rowsInserted, [&] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offThread;
    });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        dlg.CreateDebugReport();
        for (int i = 0; i < 50; ++i) dlg.WriteLogBlock("[Handle] step", "[Result] Successfully", 3, "");
        dlg.SetStatus("RUNNING", corvel::kStatusRunning);
        dlg.m_dwEndTime = 1000;
        dlg.FinishRun(0);
        done = true;
    });
    // The UI thread serves events until the worker is done, so anything sent to it meanwhile is
    // handled.
    const bool finished = stationtest::ServeUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(offThread, 0);
    // 50 blocks of 4 lines, less the first block's blank line, plus the time-consuming line.
    EXPECT_EQ(dlg.m_listLog.GetCount(), 50 * 4 - 1 + 1);
    EXPECT_EQ(dlg.m_staticStatus.text(), "PASSED");
    const std::string report = ReadText(Report("DUT_Report_PASS_2024_01_12_103005.txt"));
    EXPECT_EQ(report.substr(0, 19), "[Time  ] 10:30:05\r\n");
    // Each later block is a CRLF, the 19-byte time line, 15 bytes of handle and 23 of result. The
    // first block lacks the CRLF, and the time-consuming line adds 33.
    EXPECT_EQ(report.size(), 49 * (2 + 19 + 15 + 23) + (19 + 15 + 23) + 33);
}

TEST(RunLog, LineLimitDuringARunLeavesAReportOfTheLaterLines) {
    FixedClock clock;
    CCorvelDlg dlg;
    // Six lines fit: block one's three, then block two's blank, time and handle lines.
    dlg.m_listLog.m_nMaxLines = 6;
    dlg.CreateDebugReport();
    dlg.WriteLogBlock("[Handle] one", "[Result] Successfully", 3, "");
    dlg.WriteLogBlock("[Handle] two", "[Result] Successfully", 3, "");
    dlg.FinishRun(1);
    // The list was emptied when a seventh line came; the run report holds what followed.
    EXPECT_EQ(ReadText(Report(kFail05)), "[Result] Successfully\r\n[Consum] Time-Consuming: 0ms\r\n");
}
