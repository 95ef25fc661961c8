// One whole station run, from RUN to PASSED, on the sample firmware set against the in-process
// simulated device in real time (line pacing, a 2 ms turnaround and the flash's own erase and
// program times), as a ratio to the run's floor: the larger of the raw line time of what must
// cross (10 bits a byte at the run's rate: the image pages that are not all 0xFF and the device's
// ECK partition read back for its keys) and the device's flash work on the image, plus the run's
// fixed waits (100 ms before the open, 500 ms after each rate change). The few bytes before the
// rate switch are left out of the floor, which only makes it stricter.
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/flashfloor.h"
#include "devsim/linkeddevice.h"
#include "image/fimbrel.h"
#include "platform/fileutil.h"
#include "platform/programdir.h"
#include "station/corveldlg.h"
#include "station/xini.h"
#include "tests/station/runfixture.h"
#include "tests/support/testfolder.h"
#include "tools/samplefw/samplefirmware.h"

namespace {

constexpr double kFixedWaits = 0.1 + 0.5 + 0.5;
constexpr double kGoal = 1.15;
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

void SetRate(uint32_t baud) {
    CxIni main;
    main.SetPath("Quillon.ini");
    main.WriteString("PORT", "CBR", std::to_string(baud));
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
    for (uint32_t baud : {921600u, 3000000u}) {
        if (failed) break;
        SetRate(baud);
        devsim::DeviceOptions options = runtest::RunTest::DeviceOptions();
        options.pacing = true;
        options.turnaroundMicros = 2000;
        options.flashTimings = kTimings;
        devsim::LinkedDevice device(options);
        if (!device.Start().empty() || !device.LoadFlash(0, factory)) {
            failed = true;
            break;
        }
        CCorvelDlg dlg;
        dlg.OnInitDialog();
        std::vector<uint8_t> image;
        plat::ReadWholeFile(plat::ProgramDir() + "/temp/Firmware.nfi", image);
        QElapsedTimer timer;
        timer.start();
        dlg.OnRunClicked();
        while (dlg.RunsEnded() == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double seconds = timer.nsecsElapsed() / 1e9;
        dlg.JoinRun();
        if (dlg.LastResult() != 0 || image.size() < benchfloor::kBodyEnd) {
            std::printf("%7u baud: the run FAILED\n", baud);
            failed = true;
            continue;
        }
        const Floor floor = FloorOf(image, EckPartitionBytes(factory), baud);
        const double ratio = seconds / floor.total;
        std::printf("%7u baud: %6.2f s, floor %6.2f s (line %6.2f s, flash %6.2f s, fixed waits %.1f s), ratio %.3f "
                    "(goal at most %.2f: %s)\n",
                    baud, seconds, floor.total, floor.line, floor.flash, kFixedWaits, ratio, kGoal,
                    ratio <= kGoal ? "met" : "missed");
        std::fflush(stdout);
    }
    testsupport::LeaveFolder();
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
