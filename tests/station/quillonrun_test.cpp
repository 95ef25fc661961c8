// The run driver as a script uses it, against the simulated device on a real pseudo-terminal in
// real time: whole runs that pass with the device's own keys, the RUN rule without a port, every
// COM number the port list can show, the usage and bad arguments.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "devsim/devicesimulator.h"
#include "platform/comports.h"
#include "platform/fileutil.h"
#include "platform/programdir.h"
#include "tests/station/runfixture.h"
#include "tools/samplefw/samplefirmware.h"

namespace {

// The status is the driver's exit code, or -1 when it could not be started or did not exit
// normally; output holds standard output only.
struct Outcome {
    int status = -1;
    std::string output;
};

// Writes a suppression file next to the program folder and points LSAN_OPTIONS at it, then runs
// the driver through the shell and gathers its standard output line by line. setenv changes this
// process's environment, so every later child inherits the setting too.
Outcome RunDriver(const std::string& arguments) {
    Outcome outcome;
    // The driver's own sanitizer build knows nothing of the system font configuration's leak.
    const std::string suppressions = plat::ProgramDir() + "/lsan.supp";
    const char* fonts = "leak:libfontconfig.so\n";
    plat::WriteWholeFile(suppressions, fonts, std::strlen(fonts));
    ::setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
    // Standard error goes to /dev/null, so the tests see only the lines the driver prints on
    // standard output.
    const std::string command = std::string(QUILLON_RUN_PATH) + " " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) outcome.output += buffer;
    const int raw = ::pclose(pipe);
    // A death by signal or other abnormal end is reported as -1, the same as the default when
    // popen fails.
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

class QuillonRun : public testing::Test {
protected:
    // Each test gets the sample firmware plus a factory flash holding the device keys, saved as a
    // file the simulator starts from.
    void SetUp() override {
        ASSERT_EQ(samplefw::WriteSampleFirmware(plat::ProgramDir()), "");
        factory = runtest::FactoryFlash(keys);
        flashFile = plat::ProgramDir() + "/device-flash.bin";
        ASSERT_TRUE(plat::WriteWholeFile(flashFile, factory.data(), factory.size()));
    }

    runtest::DeviceKeys keys;
    std::vector<uint8_t> factory;
    std::string flashFile;
};

// Two runs must both pass, and afterwards the boot records, restore-key area, address and user
// name must equal the factory flash, so the run put back the device's own keys.
TEST_F(QuillonRun, TwoPressesOverAPseudoTerminalPassWithTheDevicesOwnKeys) {
    devsim::DeviceOptions options;
    options.comNumber = runtest::kCom;
    options.flashFile = flashFile;
    devsim::DeviceSimulator device(options);
    ASSERT_EQ(device.Start(), "");
    const std::string screenshot = plat::ProgramDir() + "/after.png";
    const Outcome outcome =
        RunDriver("--program-dir " + plat::ProgramDir() + " --port 3 --runs 2 --screenshot " + screenshot);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    runtest::RunTest::ExpectInOrder(outcome.output, {"run 1: PASSED " + plat::ProgramDir() + "/Report/DUT_Report_PASS_",
                                                     "run 2: PASSED ", "screenshot: " + screenshot});
    EXPECT_TRUE(plat::FileExists(screenshot));
    const std::vector<uint8_t> after = device.FlashDump();
    EXPECT_TRUE(runtest::BootRecords(after) == runtest::BootRecords(factory));
    EXPECT_TRUE(runtest::RestoreKeyArea(after) == runtest::RestoreKeyArea(factory));
    EXPECT_EQ(runtest::KeysInFlash(after).address, keys.address);
    EXPECT_EQ(runtest::KeysInFlash(after).userName, keys.userName);
}

TEST_F(QuillonRun, NoPortLeavesRunDisabledAndBadArgumentsAreRefused) {
    // Port 0 means no port: the driver exits 1 with a message and prints no run line.
    const Outcome none = RunDriver("--program-dir " + plat::ProgramDir() + " --port 0");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.output.find("RUN is disabled"), std::string::npos) << none.output;
    EXPECT_EQ(none.output.find("run 1:"), std::string::npos);
    // Each of these must exit 2: no arguments, a missing, non-numeric, negative or too-high port,
    // zero runs, and an unknown option value.
    const std::string bads[] = {"", "--port", "--port x", "--port -1", "--port " + std::to_string(plat::kMaxComNumber + 1),
                                "--port 3 --runs 0", "--port 3 --color red"};
    for (const std::string& bad : bads) {
        EXPECT_EQ(RunDriver("--program-dir " + plat::ProgramDir() + " " + bad).status, 2) << bad;
    }
}

TEST_F(QuillonRun, HelpPrintsTheUsage) {
    // Help is honoured whether alone or after valid options, exiting 0 with the usage at the very
    // start of the output and no run.
    const std::string calls[] = {"--help", "--program-dir " + plat::ProgramDir() + " --port 3 --help"};
    for (const std::string& arguments : calls) {
        const Outcome help = RunDriver(arguments);
        EXPECT_EQ(help.status, 0) << arguments;
        // rfind(prefix, 0) == 0 tests that the output begins with the prefix.
        EXPECT_EQ(help.output.rfind("usage: quillon-run ", 0), 0u) << help.output;
        EXPECT_NE(help.output.find("--port N"), std::string::npos) << help.output;
        EXPECT_EQ(help.output.find("run 1:"), std::string::npos) << help.output;
    }
}

TEST_F(QuillonRun, HighestComNumberThePortListCanShowIsPickedAndOpened) {
    // A device that is not in its boot loader ends the run right after the port was opened.
    devsim::DeviceOptions options;
    // The highest number the port list can show. Application mode makes initialization fail right
    // after the open, so the report proves the port was found and opened.
    options.comNumber = plat::kMaxComNumber;
    options.flashFile = flashFile;
    options.applicationMode = true;
    devsim::DeviceSimulator device(options);
    ASSERT_EQ(device.Start(), "");
    const std::string port = std::to_string(plat::kMaxComNumber);
    const Outcome outcome = RunDriver("--program-dir " + plat::ProgramDir() + " --port " + port);
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    const std::string prefix = "run 1: FAILED ";
    ASSERT_EQ(outcome.output.rfind(prefix, 0), 0u) << outcome.output;
    // The text between the prefix and the first newline is the failure report's path.
    const std::string reportPath = outcome.output.substr(prefix.size(), outcome.output.find('\n') - prefix.size());
    std::vector<uint8_t> report;
    ASSERT_TRUE(plat::ReadWholeFile(reportPath, report)) << reportPath;
    runtest::RunTest::ExpectInOrder(std::string(report.begin(), report.end()),
                                    {"[Handle] Open Device Uart\r\n[Result] Successfully", "[Handle] initialize Device",
                                     "[Result] No DFU connection."});
}

}  // namespace
