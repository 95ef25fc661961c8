// quillon-run: drives the real station dialog for scripts and tests. It opens the dialog on a
// program folder, picks a COM port in the list as an operator would, presses RUN the given number
// of times (each press after the previous run ended) and prints each run's result and report.
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "platform/comports.h"
#include "station/corveldlg.h"
#include "station/serveevents.h"

namespace {

constexpr int kBadArguments = 2;
// A whole run at the slowest rate is well under this; a run that takes longer is a hang.
constexpr qint64 kRunDeadlineMs = 30 * 60 * 1000;

struct Arguments {
    bool help = false;
    std::string programDir;
    int port = -1;
    int runs = 1;
    std::string screenshot;
};

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: quillon-run [--program-dir DIR] --port N [--runs K] [--screenshot FILE]\n"
                 "       quillon-run --help\n"
                 "  --program-dir DIR  the station's program folder (default: STATION_PROGRAM_DIR)\n"
                 "  --port N           the COM port to pick in the list, 0 to %u (0: none)\n"
                 "  --runs K           presses of RUN, each after the previous run ended (default 1)\n"
                 "  --screenshot FILE  a picture of the dialog after the last run (PNG)\n"
                 "  --help             this text\n"
                 "exit status: 0 every run PASSED, 1 otherwise, 2 bad arguments\n",
                 plat::kMaxComNumber);
}

std::optional<int> Number(const char* text, int min, int max) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || value < min || value > max) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<Arguments> Parse(int argc, char** argv) {
    Arguments args;
    if (const char* dir = std::getenv("STATION_PROGRAM_DIR")) args.programDir = dir;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            args.help = true;
            return args;
        }
        if (i + 1 >= argc) return std::nullopt;
        const char* value = argv[++i];
        if (name == "--program-dir") {
            args.programDir = value;
        } else if (name == "--port") {
            // Every number the port list can show.
            const auto n = Number(value, 0, static_cast<int>(plat::kMaxComNumber));
            if (!n) return std::nullopt;
            args.port = *n;
        } else if (name == "--runs") {
            const auto n = Number(value, 1, 100000);
            if (!n) return std::nullopt;
            args.runs = *n;
        } else if (name == "--screenshot") {
            args.screenshot = value;
        } else {
            return std::nullopt;
        }
    }
    if (args.port < 0 || args.programDir.empty()) return std::nullopt;
    return args;
}

// The PASS and FAIL reports of the Report folder with their sizes.
std::map<std::string, uintmax_t> RunReports(const std::string& folder) {
    std::map<std::string, uintmax_t> reports;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("DUT_Report_PASS_", 0) == 0 || name.rfind("DUT_Report_FAIL_", 0) == 0) {
            reports[entry.path().string()] = entry.file_size(ec);
        }
    }
    return reports;
}

// The report a run wrote: the one that is new or grew.
std::string NewReport(const std::map<std::string, uintmax_t>& before, const std::map<std::string, uintmax_t>& after) {
    for (const auto& [path, size] : after) {
        const auto old = before.find(path);
        if (old == before.end() || old->second != size) return path;
    }
    return "(no report written)";
}

bool PickPort(CCorvelDlg& dlg, int port) {
    const QString text = port == 0 ? QString() : QString("COM%1").arg(port);
    const int index = dlg.m_comboPort.findText(text, Qt::MatchFixedString);
    if (index < 0) return false;
    dlg.m_comboPort.setCurrentIndex(index);
    // As an operator's choice: the list's own handler stores it and sets the RUN rule.
    emit dlg.m_comboPort.activated(index);
    QCoreApplication::processEvents();
    return true;
}

// The run's end is a call from the run thread onto this one: the wait sleeps until it comes.
bool WaitForRunEnd(CCorvelDlg& dlg, int ended) {
    return corvel::ServeEventsUntil([&dlg, ended] { return dlg.RunsEnded() != ended; }, QDeadlineTimer(kRunDeadlineMs));
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = Parse(argc, argv);
    if (!args) {
        Usage(stderr);
        return kBadArguments;
    }
    if (args->help) {
        Usage(stdout);
        return 0;
    }
    setenv("STATION_PROGRAM_DIR", args->programDir.c_str(), 1);
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication app(argc, argv);
    CCorvelDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    QCoreApplication::processEvents();
    if (!PickPort(dlg, args->port)) {
        std::printf("COM%d is not in the port list\n", args->port);
        return 1;
    }
    if (!dlg.m_btnRun.isEnabled()) {
        std::printf("RUN is disabled: %s\n", args->port == 0 ? "no COM port is chosen" : "the station cannot run");
        return 1;
    }
    bool allPassed = true;
    const std::string reportFolder = dlg.ReportFolder();
    for (int run = 1; run <= args->runs; ++run) {
        if (!dlg.m_btnRun.isEnabled()) {
            std::printf("run %d: RUN is disabled\n", run);
            allPassed = false;
            break;
        }
        const auto before = RunReports(reportFolder);
        const int ended = dlg.RunsEnded();
        dlg.m_btnRun.click();
        if (!WaitForRunEnd(dlg, ended)) {
            std::printf("run %d: no end within the deadline\n", run);
            std::fflush(stdout);
            std::_Exit(1);
        }
        const bool passed = dlg.LastResult() == 0;
        allPassed = allPassed && passed;
        std::printf("run %d: %s %s\n", run, passed ? "PASSED" : "FAILED", NewReport(before, RunReports(reportFolder)).c_str());
        std::fflush(stdout);
    }
    if (!args->screenshot.empty()) {
        if (dlg.grab().save(QString::fromStdString(args->screenshot), "PNG")) {
            std::printf("screenshot: %s\n", args->screenshot.c_str());
        } else {
            std::printf("screenshot not saved: %s\n", args->screenshot.c_str());
            allPassed = false;
        }
    }
    dlg.JoinRun();
    return allPassed ? 0 : 1;
}
