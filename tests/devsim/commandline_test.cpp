/*
 * Tests ParseCommandLine, which turns simulator arguments into DeviceOptions, with its
 * FaultOptions and flash timings, plus log and dump settings. Problems are reported in an error
 * text that is empty on success. The cases fix the defaults and accept both "--name value" and
 * "--name=value". Sizes are read with K and M suffixes and byte lists in hex. Commands and test
 * functions can be named by word or by number, and each bad line must give a nonempty error.
 */
#include "devsim/commandline.h"

#include <gtest/gtest.h>

#include "tolvane/wire/commands.h"
#include "tolvane/wire/testcalls.h"

namespace devsim {
namespace {

// Copies the list, so brace-initialised arguments can be passed straight in.
CommandLine Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

TEST(DevsimCommandLine, DefaultsKeepTheFlashInAFile) {
    CommandLine line = Parse({});
    // An empty error means the line was accepted.
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.options.flashFile, "devsim-flash.bin");
    EXPECT_EQ(line.options.flashSize, 0x400000u);
    EXPECT_EQ(line.options.chip, ChipModel::RK70P);
    EXPECT_TRUE(line.options.registerLink);
    EXPECT_TRUE(line.options.checkHostRate);
    // --memory empties flashFile, so the flash is not kept in a file.
    EXPECT_EQ(Parse({"--memory"}).options.flashFile, "");
    EXPECT_FALSE(Parse({"--ignore-host-rate"}).options.checkHostRate);
}

TEST(DevsimCommandLine, DeviceOptions) {
    CommandLine line = Parse({"--chip", "RK80P1", "--flash-size", "2M", "--flash-file=/tmp/x.bin", "--jedec-id",
                              "C8:40:15", "--unique-id", "0102030405060708090a0b0c", "--boot-version", "01000203",
                              "--key", "329=12345678", "--key", "2=010203040506", "--com", "7", "--pace",
                              "--turnaround-us", "500", "--app-mode", "--description", "Probe", "--log", "--dump",
                              "out.bin", "--otp-size", "4K"});
    ASSERT_EQ(line.error, "");
    const DeviceOptions& o = line.options;
    EXPECT_EQ(o.chip, ChipModel::RK80P1);
    // 2M is 2 × 1024 × 1024 = 0x200000; likewise 4K gives 4096 below.
    EXPECT_EQ(o.flashSize, 0x200000u);
    EXPECT_EQ(o.flashFile, "/tmp/x.bin");
    // Colon-separated hex gives 3 bytes; the last test reads C22016 without colons.
    EXPECT_EQ(o.jedecId, (std::vector<uint8_t>{0xC8, 0x40, 0x15}));
    EXPECT_EQ(o.uniqueId.size(), 12u);
    EXPECT_EQ(o.uniqueId[11], 0x0C);
    EXPECT_EQ(o.bootVersion, (std::vector<uint8_t>{1, 0, 2, 3}));
    // --key takes number=hex bytes, and each use adds an entry to the map under that number.
    EXPECT_EQ(o.keys.at(329), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(o.keys.at(2).size(), 6u);
    EXPECT_EQ(o.comNumber, 7u);
    EXPECT_TRUE(o.pacing);
    EXPECT_EQ(o.turnaroundMicros, 500u);
    EXPECT_TRUE(o.applicationMode);
    EXPECT_EQ(o.description, "Probe");
    EXPECT_EQ(o.otpSize, 4096u);
    EXPECT_TRUE(line.printLog);
    EXPECT_EQ(line.dumpFile, "out.bin");
}

TEST(DevsimCommandLine, FaultsAndAnswers) {
    CommandLine line = Parse({"--noise-every", "3", "--noise-length", "20", "--drop-every", "5", "--stall-at", "4",
                              "--stall-ms", "800", "--refuse", "write-flash:2", "--refuse-status", "4",
                              "--cut-after", "100", "--fail-check", "all", "--baud-noise", "32", "--seed", "9",
                              "--test-answer", "TestPower=1:6c6f77", "--test-answer", "TestPower=0",
                              "--test-answer", "999=0:00"});
    ASSERT_EQ(line.error, "");
    const FaultOptions& f = line.options.faults;
    EXPECT_EQ(f.noiseEvery, 3u);
    EXPECT_EQ(f.noiseLength, 20u);
    EXPECT_EQ(f.dropEvery, 5u);
    EXPECT_EQ(f.stallAtFrame, 4u);
    EXPECT_EQ(f.stallMs, 800u);
    // Commands can be named in lower-case words: write-flash maps to Command::WriteFlash, and the
    // :2 after it sets refuseOccurrence.
    EXPECT_EQ(f.refuseCommand, static_cast<int>(wire::Command::WriteFlash));
    EXPECT_EQ(f.refuseOccurrence, 2u);
    EXPECT_EQ(f.refuseStatus, 4);
    EXPECT_EQ(f.cutAfterFrames, 100u);
    // The word all sets failEveryCheck; a number sets failCheckAt instead, as checked below.
    EXPECT_TRUE(f.failEveryCheck);
    EXPECT_EQ(f.baudNoise, 32u);
    EXPECT_EQ(f.seed, 9u);
    const auto& power = line.options.testAnswers.at(static_cast<uint16_t>(wire::TestCall::TestPower));
    // Repeated --test-answer options for one function queue the answers in order; one with no
    // :payload part gets an empty payload.
    ASSERT_EQ(power.size(), 2u);
    EXPECT_EQ(power[0].status, 1);
    EXPECT_EQ(power[0].payload, (std::vector<uint8_t>{'l', 'o', 'w'}));
    EXPECT_TRUE(power[1].payload.empty());
    // A function number with no name is also accepted as a key.
    EXPECT_EQ(line.options.testAnswers.count(999), 1u);
    // A hex number is taken as a raw command number.
    EXPECT_EQ(Parse({"--refuse", "0x12", "--fail-check", "2"}).options.faults.refuseCommand, 0x12);
    EXPECT_EQ(Parse({"--fail-check", "2"}).options.faults.failCheckAt, 2u);
}

TEST(DevsimCommandLine, FlashTimeAndChipReset) {
    const DeviceOptions defaults = Parse({}).options;
    EXPECT_EQ(defaults.flashTimings.sectorEraseMicros, 45000u);
    EXPECT_EQ(defaults.flashTimings.blockEraseMicros, 150000u);
    EXPECT_EQ(defaults.flashTimings.pageProgramMicros, 700u);
    EXPECT_EQ(defaults.receiveBuffer, 0x10000u);
    EXPECT_FALSE(defaults.faults.resetAtWrite);

    CommandLine line = Parse({"--sector-erase-us", "30000", "--block-erase-us=120000", "--page-program-us", "400",
                              "--receive-buffer", "32K", "--reset-at", "12", "--reset-at-write", "0x20000"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.options.flashTimings.sectorEraseMicros, 30000u);
    EXPECT_EQ(line.options.flashTimings.blockEraseMicros, 120000u);
    EXPECT_EQ(line.options.flashTimings.pageProgramMicros, 400u);
    // 32K is 32 × 1024 = 0x8000.
    EXPECT_EQ(line.options.receiveBuffer, 0x8000u);
    EXPECT_EQ(line.options.faults.resetAtFrame, 12u);
    EXPECT_EQ(line.options.faults.resetAtWrite, 0x20000u);

    const FlashTimings none = Parse({"--no-flash-time"}).options.flashTimings;
    // --no-flash-time zeroes all three timings.
    EXPECT_EQ(none.sectorEraseMicros + none.blockEraseMicros + none.pageProgramMicros, 0u);
}

TEST(DevsimCommandLine, BadLinesSayWhy) {
    // Each line must fail on its own; the notes give the reason where it is not obvious.
    const std::vector<std::vector<std::string>> bad = {
        {"--chip", "rk90"},
        {"--flash-size"},
        {"--flash-size", "-1"},
        {"--flash-size", "5000"},          // not whole sectors
        {"--flash-size", "8192M"},         // past 32 bits
        {"--flash-size", "3M"},            // no JEDEC capacity code says 3 MiB
        {"--jedec-id", "EF40"},            // 2 bytes
        {"--unique-id", "0g"},
        {"--boot-version", "01"},          // under 4 bytes
        {"--com", "10000"},
        {"--key", "329"},
        {"--refuse", "format-disk"},
        {"--refuse-status", "0"},
        {"--turnaround-us", "2000000"},
        {"--test-answer", "NoSuchTest=0"},
        {"--noise-every", "x"},
        {"--receive-buffer", "65537"},     // past the chip's 64 KiB
        {"--receive-buffer", "1K"},        // less than one data frame
        {"--reset-at-write", "4G"},
        {"--page-program-us", "-5"},
        {"--frobnicate"},
    };
    for (const auto& args : bad) {
        CommandLine line = Parse(args);
        // The first argument names the case in a failure message.
        EXPECT_NE(line.error, "") << args[0];
    }
    // A size the id cannot express is fine with an id given for it.
    EXPECT_EQ(Parse({"--flash-size", "3M", "--jedec-id", "C22016"}).error, "");
    // 8M is accepted alone, unlike 3M above.
    EXPECT_EQ(Parse({"--flash-size", "8M"}).options.flashSize, 0x800000u);
}

}  // namespace
}  // namespace devsim
