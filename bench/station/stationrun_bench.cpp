// One whole station run, from RUN to PASSED, on the sample firmware set against the in-process
// simulated device in real time (line pacing, a 2 ms turnaround and the flash's own erase and
// program times), as a ratio to the run's floor: the larger of the raw line time of what must
// cross (10 bits a byte at the run's rate: the image pages that are not all 0xFF and the device's
// ECK partition read back for its keys) and the device's flash work on the image, plus the run's
// fixed waits (100 ms before the open, 500 ms after each rate change). The few bytes before the
// rate switch are left out of the floor, which only makes it stricter.
//
// Then the same device on a pseudo-terminal, at each rate: its healthy run, the time from a
// device fault (a stall, a chip reset, a pulled cable) to FAILED as a ratio to the reply deadline
// of the request in flight, and the run with damaged replies (a dropped byte, a cut reply, noise)
// as a ratio to the healthy run. Every row starts a fresh device from the factory flash; a run
// still going after five minutes is reported as such and its device stopped.
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/flashfloor.h"
#include "bench/support/requestwatch.h"
#include "devsim/devicesimulator.h"
#include "devsim/linkeddevice.h"
#include "image/fimbrel.h"
#include "platform/fileutil.h"
#include "platform/programdir.h"
#include "station/corveldlg.h"
#include "station/xini.h"
#include "tests/station/runfixture.h"
#include "tests/support/testfolder.h"
#include "tolvane/wire/commands.h"
#include "tools/samplefw/samplefirmware.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFixedWaits = 0.1 + 0.5 + 0.5;
constexpr double kGoal = 1.15;
// Fault to FAILED, over the reply deadline of the request the fault hit.
constexpr double kFaultGoal = 1.5;
// A run with damaged replies, over the healthy run.
constexpr double kLineFaultGoal = 1.5;
// Every device fault hits the run's request 15, the whole-flash write's third erase
// (0x110000+0x80000): the healthy run's operation log, printed once, shows requests 10 to 12
// reading the flash back for the device's keys and the write's erases following from 13 on.
constexpr uint64_t kFaultRequest = 15;
// The erase request's payload (address and length); its reply has none.
constexpr size_t kEraseRequestBytes = 8;
constexpr uint32_t kHourMs = 3600 * 1000;
constexpr auto kRunLimit = std::chrono::minutes(5);
// After a run's device was stopped, for the run to end.
constexpr auto kStopLimit = std::chrono::minutes(1);
const devsim::FlashTimings kTimings;

struct Floor {
    double line, flash, total;
};

Floor FloorOf(const std::vector<uint8_t>& image, uint64_t readBytes, uint32_t baud) {
    const benchfloor::WriteFloor write = benchfloor::WholeImageFloor(image, kTimings);
    Floor f;
    f.line = static_cast<double>(write.pages * benchfloor::kPage + readBytes) * 10 / baud;
    f.flash = write.flash;
    f.total = std::max(f.line, f.flash) + kFixedWaits;
    return f;
}

// The ECK partition the run reads back from the device, by the device's global record.
uint64_t EckPartitionBytes(const std::vector<uint8_t>& flash) {
    KSYS_GLOBAL_PARTITION_INFO global{};
    std::copy(flash.begin(), flash.begin() + sizeof(global), reinterpret_cast<uint8_t*>(&global));
    return global.partition.raw[KSYS_PARTITION_ECK].length;
}

void WritePortSetting(const char* key, const std::string& value) {
    CxIni main;
    main.SetPath("Quillon.ini");
    main.WriteString("PORT", key, value);
}

void SetRate(uint32_t baud) { WritePortSetting("CBR", std::to_string(baud)); }
void SetPort(unsigned com) { WritePortSetting("port", "COM" + std::to_string(com)); }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char* Verdict(bool met) { return met ? "met" : "missed"; }

// The paced device of every row, with these faults.
devsim::DeviceOptions PacedOptions(const devsim::FaultOptions& faults) {
    devsim::DeviceOptions options = runtest::RunTest::DeviceOptions();
    options.pacing = true;
    options.turnaroundMicros = 2000;
    options.flashTimings = kTimings;
    options.faults = faults;
    return options;
}

// The same on a pseudo-terminal, under the lowest free COM number.
devsim::DeviceOptions PtyOptions(const devsim::FaultOptions& faults) {
    devsim::DeviceOptions options = PacedOptions(faults);
    options.comNumber = 0;
    return options;
}

struct Press {
    bool started = false;  // the device started from the factory flash
    bool ended = false;    // within kRunLimit
    bool passed = false;
    double seconds = 0;    // from the press to the run's end
    // From the device's taking of the watched request to the run's end.
    std::optional<double> afterFault;
    std::vector<uint8_t> image;  // the run's image as the press found it
    std::vector<devsim::OpRecord> log;
    uint64_t requests = 0;
};

// Serves the dialog's events until its run has ended; false when the deadline came first.
bool ServeUntilEnded(const CCorvelDlg& dlg, Clock::time_point deadline) {
    while (dlg.RunsEnded() == 0) {
        if (Clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// One press of RUN on a fresh dialog against a started device, timed to the run's end, and the
// moment the device took request watchRequest (0: none).
template <typename Device>
void PressRun(Device& device, uint64_t watchRequest, Press& press) {
    CCorvelDlg dlg;
    dlg.OnInitDialog();
    plat::ReadWholeFile(plat::ProgramDir() + "/temp/Firmware.nfi", press.image);
    benchwatch::RequestWatch watch([&device] { return device.Requests(); }, watchRequest);
    const Clock::time_point start = Clock::now();
    dlg.OnRunClicked();
    press.ended = ServeUntilEnded(dlg, start + kRunLimit);
    const Clock::time_point end = Clock::now();
    if (!press.ended) {
        // Without its device the run's next wait fails.
        device.Stop();
        if (!ServeUntilEnded(dlg, Clock::now() + kStopLimit)) {
            std::printf("a run did not end even once its device had gone: the bench stops\n");
            std::fflush(stdout);
            std::_Exit(EXIT_FAILURE);
        }
    }
    dlg.JoinRun();
    press.passed = press.ended && dlg.LastResult() == 0;
    press.seconds = Seconds(end - start);
    if (const std::optional<Clock::time_point> faultAt = watch.ReachedAt()) press.afterFault = Seconds(end - *faultAt);
}

// A run on a fresh device of type Device started from the factory flash.
template <typename Device>
Press RunOn(const std::vector<uint8_t>& factory, devsim::DeviceOptions options, uint64_t watchRequest = 0) {
    Press press;
    Device device(std::move(options));
    const std::string why = device.Start();
    if (!why.empty() || !device.LoadFlash(0, factory)) {
        std::printf("the simulated device did not start: %s\n", why.empty() ? "the factory flash does not fit" : why.c_str());
        return press;
    }
    press.started = true;
    SetPort(device.ComNumber());
    PressRun(device, watchRequest, press);
    press.log = device.Operations();
    press.requests = device.Requests();
    device.Stop();
    return press;
}

// What a run that did not pass prints instead of its figures.
std::string NotPassed(const Press& press) {
    if (!press.ended) return "still running after " + std::to_string(kRunLimit.count()) + " min";
    char text[64];
    std::snprintf(text, sizeof text, "FAILED after %.2f s", press.seconds);
    return text;
}

// The healthy run on the in-memory link, as a ratio to its floor; false when it did not pass.
bool LinkedRow(uint32_t baud, const std::vector<uint8_t>& factory) {
    const Press press = RunOn<devsim::LinkedDevice>(factory, PacedOptions({}));
    if (!press.started) return false;
    if (!press.passed) {
        std::printf("%7u baud: the run %s\n", baud, NotPassed(press).c_str());
        return false;
    }
    if (press.image.size() < benchfloor::kBodyEnd) {
        std::printf("%7u baud: the run's image is short (%zu bytes)\n", baud, press.image.size());
        return false;
    }
    const Floor floor = FloorOf(press.image, EckPartitionBytes(factory), baud);
    const double ratio = press.seconds / floor.total;
    std::printf("%7u baud: %6.2f s, floor %6.2f s (line %6.2f s, flash %6.2f s, fixed waits %.1f s), ratio %.3f "
                "(goal at most %.2f: %s)\n",
                baud, press.seconds, floor.total, floor.line, floor.flash, kFixedWaits, ratio, kGoal,
                Verdict(ratio <= kGoal));
    return true;
}

// The first records of a run's operation log, numbered, with the count of requests the device
// took (state queries are taken but not logged).
void PrintLog(const Press& press, uint32_t baud) {
    constexpr size_t kShown = kFaultRequest + 2;
    std::printf("  operation log of the healthy pseudo-terminal run at %u baud (%zu records, %llu requests), the "
                "first %zu:\n",
                baud, press.log.size(), static_cast<unsigned long long>(press.requests), kShown);
    for (size_t i = 0; i < press.log.size() && i < kShown; ++i)
        std::printf("  %4zu %s\n", i + 1, devsim::FormatOp(press.log[i]).c_str());
}

// The erase the healthy run's request kFaultRequest was: nothing when its record is no erase.
std::optional<devsim::OpRecord> FaultRequestErase(const Press& healthy) {
    if (healthy.log.size() < kFaultRequest) return std::nullopt;
    const devsim::OpRecord& op = healthy.log[kFaultRequest - 1];
    if (op.kind != devsim::OpKind::EraseFlash) return std::nullopt;
    return op;
}

struct FaultRow {
    const char* name;
    devsim::FaultOptions faults;
};

// Each row: fault to FAILED, over the reply deadline of the erase the fault hit.
bool DeviceFaultRows(uint32_t baud, const std::vector<uint8_t>& factory, const devsim::OpRecord& erase) {
    devsim::FaultOptions stall, reset, cut;
    stall.stallAtFrame = kFaultRequest;
    stall.stallMs = kHourMs;
    reset.resetAtFrame = kFaultRequest;
    cut.cutAfterFrames = kFaultRequest;
    const FaultRow rows[] = {{"stall (1 h)", stall}, {"chip reset", reset}, {"line cut after it", cut}};
    const uint32_t sectors = erase.length / wire::kEraseSector;
    const double deadline = wire::ReplyDeadlineMs(kEraseRequestBytes, 0, sectors * wire::kEraseSectorMs, baud) / 1e3;
    std::printf("%7u baud, pseudo-terminal: from a fault at request %llu (erase 0x%X+0x%X, %u sectors) to FAILED, "
                "ratio to its reply deadline %.3f s\n",
                baud, static_cast<unsigned long long>(kFaultRequest), erase.address, erase.length, sectors, deadline);
    bool started = true;
    for (const FaultRow& row : rows) {
        const Press press = RunOn<devsim::DeviceSimulator>(factory, PtyOptions(row.faults), kFaultRequest);
        started = started && press.started;
        if (!press.started) continue;
        if (!press.ended || press.passed || !press.afterFault) {
            const std::string what = press.passed ? "PASSED: the fault failed nothing"
                                     : press.ended ? NotPassed(press) + ", before the device took the request"
                                                   : NotPassed(press);
            std::printf("  %-28s %s (goal at most %.2f: missed)\n", row.name, what.c_str(), kFaultGoal);
            continue;
        }
        const double ratio = *press.afterFault / deadline;
        std::printf("  %-28s FAILED %6.3f s after the fault (run %6.2f s), ratio %.3f (goal at most %.2f: %s)\n",
                    row.name, *press.afterFault, press.seconds, ratio, kFaultGoal, Verdict(ratio <= kFaultGoal));
    }
    return started;
}

// Each row: the run with damaged replies, over the healthy run; one that does not pass misses.
bool LineFaultRows(uint32_t baud, const std::vector<uint8_t>& factory, double healthySeconds) {
    devsim::FaultOptions dropMiddle, dropStart, truncate, noise;
    dropMiddle.dropEvery = dropStart.dropEvery = 5;
    dropStart.dropAt = devsim::ByteAt::Start;
    truncate.truncateEvery = 5;
    noise.noiseEvery = 3;
    const FaultRow rows[] = {{"drop every 5th (middle)", dropMiddle},
                             {"drop every 5th (start)", dropStart},
                             {"truncate every 5th", truncate},
                             {"noise before every 3rd", noise}};
    std::printf("%7u baud, pseudo-terminal: damaged replies, ratio to the healthy run\n", baud);
    bool started = true;
    for (const FaultRow& row : rows) {
        const Press press = RunOn<devsim::DeviceSimulator>(factory, PtyOptions(row.faults));
        started = started && press.started;
        if (!press.started) continue;
        if (!press.passed) {
            std::printf("  %-28s %s (goal at most %.2f: missed)\n", row.name, NotPassed(press).c_str(), kLineFaultGoal);
            continue;
        }
        const double ratio = press.seconds / healthySeconds;
        std::printf("  %-28s PASSED %6.2f s, ratio %.3f (goal at most %.2f: %s)\n", row.name, press.seconds, ratio,
                    kLineFaultGoal, Verdict(ratio <= kLineFaultGoal));
    }
    return started;
}

// The pseudo-terminal rows of one rate, the healthy run first; false when it did not pass or a
// device did not start.
bool PtyRows(uint32_t baud, const std::vector<uint8_t>& factory, bool printLog) {
    const Press healthy = RunOn<devsim::DeviceSimulator>(factory, PtyOptions({}));
    if (!healthy.started) return false;
    if (!healthy.passed) {
        std::printf("%7u baud, pseudo-terminal: the healthy run %s\n", baud, NotPassed(healthy).c_str());
        return false;
    }
    std::printf("%7u baud, pseudo-terminal: healthy run %6.2f s, the base of the damaged-reply rows\n", baud,
                healthy.seconds);
    if (printLog) PrintLog(healthy, baud);
    bool started = true;
    if (const std::optional<devsim::OpRecord> erase = FaultRequestErase(healthy)) {
        started = DeviceFaultRows(baud, factory, *erase);
    } else {
        std::printf("%7u baud, pseudo-terminal: the run's request %llu is no erase, the device-fault rows are left out\n",
                    baud, static_cast<unsigned long long>(kFaultRequest));
    }
    return LineFaultRows(baud, factory, healthy.seconds) && started;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testsupport::EnterFreshFolder("bench_stationrun");
    QApplication app(argc, argv);
    bool failed = !samplefw::WriteSampleFirmware(plat::ProgramDir(), {240000, 760000, 380000, 250000, 60000, 250000}).empty();
    const runtest::DeviceKeys keys;
    const std::vector<uint8_t> factory = failed ? std::vector<uint8_t>() : runtest::FactoryFlash(keys);
    std::printf("Station run, RUN to PASSED, 2 ms turnaround, flash timings, ratio to the run's floor\n");
    bool printLog = true;
    for (uint32_t baud : {921600u, 3000000u}) {
        if (failed) break;
        SetRate(baud);
        failed = !LinkedRow(baud, factory);
        std::fflush(stdout);
        if (failed) break;
        failed = !PtyRows(baud, factory, printLog);
        printLog = false;
        std::fflush(stdout);
    }
    testsupport::LeaveFolder();
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
