// CCorvelDlg: the log writers, the debug report and the end of a run with its report file.
#include "platform/clock.h"
#include "platform/fileutil.h"
#include "platform/textformat.h"
#include "station/ansitext.h"
#include "station/corveldlg.h"
#include "station/reportfile.h"
#include "station/uicall.h"
#include "station/waitcursor.h"

namespace {

// Every writer appends to the on-screen list through UiCall and also appends the same text to the
// debug report file, ending each line with CRLF. A block is the time, the handle, the result and
// an optional extra line, and a blank line separates it from earlier content, in the list and in
// the report alike. The report path and its owned flag are guarded by m_reportMutex. FinishRun
// writes the pass or fail report from the list's lines and then deletes the debug report, but only
// if this run created it.
constexpr const char* kCrLf = "\r\n";
constexpr size_t kShortText = 64;

std::string TimeLine() { return "[Time  ] " + plat::FormatLocalTime("%H:%M:%S", plat::GetLocalTime()); }

std::string ReportName(const char* kind) {
    return plat::FormatLocalTime(kind, plat::GetLocalTime());
}

}  // namespace

// The return value tells whether the list already had lines. Callers use it to put a CRLF in front
// of the report text, so the report's blank lines match the list's.
bool CCorvelDlg::AddBlockToList(const std::vector<LogText>& lines) {
    return corvel::UiCall(this, [&] {
        const bool hadLines = m_listLog.GetCount() > 0;
        if (hadLines) m_listLog.AppendLine("", corvel::kLogBlack, corvel::kLogWhite);
        for (const LogText& line : lines) m_listLog.AppendLine(line.text, line.colour, corvel::kLogWhite);
        return hadLines;
    });
}

std::vector<std::string> CCorvelDlg::LogLineTexts() {
    return corvel::UiCall(this, [this] {
        std::vector<std::string> texts;
        texts.reserve(static_cast<size_t>(m_listLog.GetCount()));
        for (int i = 0; i < m_listLog.GetCount(); ++i) texts.push_back(m_listLog.GetLineText(i));
        return texts;
    });
}

void CCorvelDlg::WriteLogBlock(const std::string& handle, const std::string& result, int colour,
                               const std::string& extra) {
    const std::string time = TimeLine();
    std::vector<LogText> lines = {{time, corvel::kLogBlack}, {handle, corvel::kLogBlack}, {result, colour}};
    if (!extra.empty()) lines.push_back({extra, colour});
    std::string report = AddBlockToList(lines) ? kCrLf : "";
    report += time + kCrLf + handle + kCrLf + result;
    if (!extra.empty()) report += kCrLf + extra;
    AppendDebugReport(report);
}

void CCorvelDlg::WriteLogEvent(const std::string& text, int colour) {
    const std::string time = TimeLine();
    std::string report = AddBlockToList({{time, corvel::kLogBlack}, {text, colour}}) ? kCrLf : "";
    report += time + kCrLf + text;
    AppendDebugReport(report);
}

// A single line gets no time stamp and no separator.
void CCorvelDlg::WriteLogLine(const std::string& text, int colour) {
    corvel::UiCall(this, [&] { m_listLog.AppendLine(text, colour, corvel::kLogWhite); });
    AppendDebugReport(text);
}

void CCorvelDlg::CreateDebugReport() {
    const std::string folder = ReportFolder();
    if (!plat::DirExists(folder)) plat::MakeDirs(folder);
    const std::string path = folder + "/" + ReportName("DUT_Report_DBG_%Y_%m_%d_%H%M%S.txt");
    bool created = false;
    // CreateOrKeep sets created only for a new file; only a new file is marked owned and may later
    // be deleted.
    corvel::CreateOrKeep(path, created);
    std::lock_guard<std::mutex> lock(m_reportMutex);
    m_strDbgReportPath = path;
    m_bDbgReportOwned = created;
}

std::string CCorvelDlg::DebugReportPath() const {
    std::lock_guard<std::mutex> lock(m_reportMutex);
    return m_strDbgReportPath;
}

void CCorvelDlg::AppendDebugReport(const std::string& text) {
    const std::string path = DebugReportPath();
    // Before any debug report has been created the path is empty and the text is dropped.
    if (path.empty()) return;
    corvel::WaitCursor wait;
    corvel::AppendWhole(path, text + kCrLf);
}

std::string CCorvelDlg::TimeConsumingText(uint32_t ms) {
    // Under a second the time shows in milliseconds, otherwise in seconds with three decimals:
    // 1005 ms shows as "1.005s".
    if (ms < 1000) return plat::Format(kShortText, "[Consum] Time-Consuming: %dms", static_cast<int>(ms));
    return plat::Format(kShortText, "[Consum] Time-Consuming: %u.%03us", ms / 1000, ms % 1000);
}

void CCorvelDlg::SetStatus(const std::string& text, QRgb colour) {
    corvel::UiCall(this, [&] {
        m_staticStatus.setText(corvel::FromAnsi(text));
        m_staticStatus.SetTextColor(QColor(colour));
        m_staticStatus.repaint();
    });
}

void CCorvelDlg::FinishRun(int result) {
    if (result == 0) {
        SetStatus("PASSED", corvel::kStatusPassed);
    } else {
        SetStatus("FAILED", corvel::kStatusFailed);
    }
    // The subtraction is unsigned, so a clock that wraps between the two stamps still gives the
    // right difference.
    WriteLogLine(TimeConsumingText(m_dwEndTime - m_dwStartTime), corvel::kLogGreen);
    WriteRunReport(result);
    std::lock_guard<std::mutex> lock(m_reportMutex);
    // The debug report is removed only after the run report is written, and only when this run's
    // CreateDebugReport made the file.
    if (m_bDbgReportOwned && plat::FileExists(m_strDbgReportPath)) plat::RemoveFile(m_strDbgReportPath);
    m_bDbgReportOwned = false;
}

void CCorvelDlg::WriteRunReport(int result) {
    // The file name depends on the result and carries the local time at the moment of writing.
    const char* kind = result == 0 ? "DUT_Report_PASS_%Y_%m_%d_%H%M%S.txt" : "DUT_Report_FAIL_%Y_%m_%d_%H%M%S.txt";
    const std::string folder = ReportFolder();
    const std::string path = folder + "/" + ReportName(kind);
    std::string all;
    // The run report is built from the list's lines as shown, not from the debug report file.
    for (const std::string& line : LogLineTexts()) all += line + kCrLf;
    // A Report folder removed during the run is made again rather than losing the report.
    if (!plat::DirExists(folder)) plat::MakeDirs(folder);
    corvel::WaitCursor wait;
    corvel::AppendWhole(path, all);
}
