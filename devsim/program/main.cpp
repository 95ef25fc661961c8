// devsim: the simulated device as a program. Prints "COMn <device>" once the line is up and runs
// until SIGINT or SIGTERM (or until a cut fault hangs the line up), then removes its COM link.

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "devsim/commandline.h"
#include "devsim/devicesimulator.h"
#include "platform/comports.h"
#include "platform/fileutil.h"

namespace {

// Waits for SIGINT or SIGTERM, looking at the device every 100 ms.
void WaitForStop(const sigset_t& stopSignals, const devsim::DeviceSimulator& sim) {
    const struct timespec poll {0, 100 * 1000 * 1000};
    while (!sim.LinkCut()) {
        if (::sigtimedwait(&stopSignals, nullptr, &poll) > 0) return;
    }
}

int Finish(const devsim::CommandLine& line, devsim::DeviceSimulator& sim) {
    int result = 0;
    if (!line.dumpFile.empty()) {
        std::vector<uint8_t> flash = sim.FlashDump();
        if (!plat::ReplaceFile(line.dumpFile, flash.data(), flash.size())) {
            std::fprintf(stderr, "devsim: cannot write %s\n", line.dumpFile.c_str());
            result = 1;
        }
    }
    sim.Stop();
    if (line.printLog)
        for (const devsim::OpRecord& op : sim.Operations()) std::printf("%s\n", devsim::FormatOp(op).c_str());
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    devsim::CommandLine line = devsim::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (line.help) {
        std::fputs(devsim::Usage().c_str(), stdout);
        return 0;
    }
    if (!line.error.empty()) {
        std::fprintf(stderr, "devsim: %s\n%s", line.error.c_str(), devsim::Usage().c_str());
        return 2;
    }
    // Blocked before the device's thread starts, so only the wait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    devsim::DeviceSimulator sim(line.options);
    const std::string& flashFile = line.options.flashFile;
    const bool existed = !flashFile.empty() && plat::FileExists(flashFile);
    std::string why = sim.Start();
    if (!why.empty()) {
        std::fprintf(stderr, "devsim: %s\n", why.c_str());
        return 1;
    }
    // Where a port user finds the device, and where its flash lives.
    if (line.options.registerLink) std::fprintf(stderr, "devsim: ports folder %s\n", plat::PortsDir().c_str());
    if (flashFile.empty())
        std::fprintf(stderr, "devsim: flash in memory only (%u bytes)\n", line.options.flashSize);
    else
        std::fprintf(stderr, "devsim: flash file %s (%s, %u bytes)\n", std::filesystem::absolute(flashFile).c_str(),
                     existed ? "kept from an earlier run" : "created all 0xFF", line.options.flashSize);
    if (sim.ComNumber() != 0)
        std::printf("COM%u %s\n", sim.ComNumber(), sim.PortPath().c_str());
    else
        std::printf("- %s\n", sim.PortPath().c_str());
    std::fflush(stdout);
    WaitForStop(stopSignals, sim);
    return Finish(line, sim);
}
