/*
 * Runs one station job (erase, write, CRC check, read back) against the simulated device while the
 * simulator injects one kind of line or device fault, and checks that each case either recovers or
 * stops at a stated step within a time bound. Each FaultCase pairs the options a small builder
 * returns with the step Job must stop at, the code the error routine must get, an optional report
 * text and the time bound. The parameterized test sets the rate before it sets the faults, then
 * times Job and checks what the fixture captured in seen. The rate tests set faults directly and
 * look at rate changes, lost links, resets and refusals outside a job.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "internal/crc.h"
#include "platform/clock.h"
#include "tests/tolvane/devicefixture.h"
#include "tolvane/wire/commands.h"

namespace tolvanetest {
namespace {

using devsim::FaultOptions;

// One job of a station run: erase, write, check, read back.
int Job(CPtlFbt& fbt, const std::vector<uint8_t>& data, uint32_t at) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    // Each failing step returns its own number from 1 to 4, so a case's result names the step
    // where the job stopped; 5 means every call succeeded but the read back differed. The erase
    // always covers 0x10000 bytes from at, so data must fit in that range or it is written over
    // flash this job did not erase.
    if (fbt.FBT_EraseFlash(at, 0x10000) != 0) return 1;
    if (fbt.FBT_WriteFlash(at, data.data(), n) != 0) return 2;
    if (fbt.FBT_FlashCheck(at, n, CRC32_CALC(data.data(), n)) != 0) return 3;
    std::vector<uint8_t> back(n);
    if (fbt.FBT_ReadFlash(at, back.data(), n) != 0) return 4;
    return back == data ? 0 : 5;
}

// One row of the table: a readable name, which also becomes the test's name, the faults to inject
// and the outcome the job must reach.
struct FaultCase {
    const char* name;
    FaultOptions faults;
    int result;     // of Job: 0 recovered, else the step that failed
    int errorCode;  // sent to the error routine, 0 for none
    const char* text = nullptr;  // in the failure's report
    // Platform time the job may take: a recovery costs resends, a device that is gone is found
    // out a short check after its reply was expected, not after every retry of a long deadline.
    uint32_t boundMs = 6000;
};

// Each builder sets only the fields of its own fault on a default FaultOptions, so each case
// injects one kind of fault.
FaultOptions Noise() {
    FaultOptions f;
    f.noiseEvery = 2;
    f.noiseLength = 40;
    return f;
}
// Middle is the default; the table also uses Start and End so the lost byte can sit at either edge
// of a reply.
FaultOptions Drops(devsim::ByteAt at = devsim::ByteAt::Middle) {
    FaultOptions f;
    f.dropEvery = 3;
    f.dropAt = at;
    return f;
}
FaultOptions Truncated() {
    FaultOptions f;
    f.truncateEvery = 3;
    return f;
}
FaultOptions Repeated() {
    FaultOptions f;
    f.repeatEvery = 2;
    return f;
}
// Frame numbers are counted by the simulator; the write case resets at frame 3 and the rate test
// at frame 1.
FaultOptions ResetAt(uint32_t frame) {
    FaultOptions f;
    f.resetAtFrame = frame;
    return f;
}
// The stall always starts at frame 3, and only its length changes: 300 ms must be ridden out,
// while 60000 ms must end in a no-reply failure within kFoundOutMs.
FaultOptions Stall(uint32_t ms) {
    FaultOptions f;
    f.stallAtFrame = 3;
    f.stallMs = ms;
    return f;
}
// The refusal answers with status Failed; occurrence 1 is the default here, and a later test sets
// 0, which its comment there says means every time.
FaultOptions Refuse(wire::Command command) {
    FaultOptions f;
    f.refuseCommand = static_cast<int>(command);
    f.refuseOccurrence = 1;
    f.refuseStatus = static_cast<uint8_t>(wire::Status::Failed);
    return f;
}
FaultOptions Cut(uint32_t frames) {
    FaultOptions f;
    f.cutAfterFrames = frames;
    return f;
}
// With this option the job's check step fails, so the case expects result 3.
FaultOptions BadCheck() {
    FaultOptions f;
    f.failCheckAt = 1;
    return f;
}

// The report text expected when the device stops answering; the long stall and the reset both
// expect it together with TOLVANE_ERROR_NO_REPLY.
constexpr char kGone[] = "the device does not answer (it may have reset, stalled or lost power)";
// The write's frames at 921600: expected within a few hundred milliseconds, then two checks.
constexpr uint32_t kFoundOutMs = 1500;

// Result 0 rows must recover with no error-routine call. Refusals stop at the refused step with
// code 0, since the device did answer; the cut line reports PORT_FAILED; the stall and the reset
// must be found out within kFoundOutMs instead of the default 6000 ms.
const FaultCase kCases[] = {
    {"noise before replies", Noise(), 0, 0},
    {"bytes dropped from replies", Drops(), 0, 0},
    {"the first byte dropped from replies", Drops(devsim::ByteAt::Start), 0, 0},
    {"the last byte dropped from replies", Drops(devsim::ByteAt::End), 0, 0},
    {"replies cut short", Truncated(), 0, 0},
    {"replies sent twice", Repeated(), 0, 0},
    {"a short stall", Stall(300), 0, 0},
    {"a stall past every retry", Stall(60000), 2, TOLVANE_ERROR_NO_REPLY, kGone, kFoundOutMs},
    {"a chip reset during the write", ResetAt(3), 2, TOLVANE_ERROR_NO_REPLY, kGone, kFoundOutMs},
    {"a refused write", Refuse(wire::Command::WriteFlash), 2, 0},
    {"a refused erase", Refuse(wire::Command::EraseFlash), 1, 0},
    {"the line cut during the write", Cut(2), 2, TOLVANE_ERROR_PORT_FAILED},
    {"a failing check", BadCheck(), 3, 0},
};

// GoogleTest calls this to print the parameter, so failure messages show the case's name instead
// of its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTest : public DeviceTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, EndsInARecoveryOrAClearFailure) {
    const FaultCase& c = GetParam();
    Boot();
    // The rate is switched before the faults are set, so the switch runs on a clean line and only
    // the job meets the faults.
    ASSERT_EQ(fbt.FBT_SwitchBaudrate(921600), 0);
    sim->SetFaults(c.faults);
    // 48 KiB written at 0x60000 stays inside the 0x10000 bytes Job erases there.
    const auto data = Random(48 * 1024, 21);
    const uint32_t start = plat::TimeGetTime();
    EXPECT_EQ(Job(fbt, data, 0x60000), c.result) << seen.AllTexts();
    EXPECT_LT(ElapsedMs(start), c.boundMs);
    // A failed job must leave an error-level trace as its last one, so the last line a station
    // shows is the failure.
    if (c.result != 0) {
        ASSERT_FALSE(seen.levels.empty());
        EXPECT_EQ(seen.levels.back(), TRACE_LEVEL_ERROR);
    }
    if (c.text) {
        EXPECT_TRUE(seen.HasText(c.text)) << seen.AllTexts();
    }
    // Code 0 means the error routine is never called; otherwise it is called exactly once, with
    // the case's code and the fixture's COM number.
    if (c.errorCode == 0) {
        EXPECT_TRUE(seen.errors.empty()) << seen.AllTexts();
    } else {
        ASSERT_EQ(seen.errors.size(), 1u) << seen.AllTexts();
        EXPECT_EQ(seen.errors[0], std::make_pair(c.errorCode, com));
    }
}

// GoogleTest names allow only letters, digits and underscores, so every other character is
// dropped: "a stall past every retry" becomes "astallpasteveryretry". The cast to unsigned char
// keeps std::isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

class RateFaultTest : public DeviceTest {};

// Garbage is injected after rate changes as well as before replies; each of the three rates, the
// last one back at 115200, must both switch and then answer a version request.
TEST_F(RateFaultTest, ARateChangeSurvivesGarbageOnTheNewRate) {
    Boot();
    FaultOptions f;
    f.baudNoise = 64;
    f.noiseEvery = 3;
    sim->SetFaults(f);
    for (int rate : {921600, 3000000, 115200}) {
        ASSERT_EQ(fbt.FBT_SwitchBaudrate(rate), 0) << rate << "\n" << seen.AllTexts();
        unsigned char version[32];
        EXPECT_EQ(fbt.FBT_GetBootVersion(version), 0) << rate;
    }
}

TEST_F(RateFaultTest, AFailedRateChangeLeavesTheLinkAtTheOldRate) {
    Boot();
    // Both commands of a rate change are refused in turn, each time it is sent; the switch must
    // give up within 6000 ms and leave the device answering at 115200 once the faults are cleared.
    for (wire::Command refused : {wire::Command::SetBaud, wire::Command::BaudConfirm}) {
        FaultOptions f = Refuse(refused);
        f.refuseOccurrence = 0;  // every time
        sim->SetFaults(f);
        const uint32_t start = plat::TimeGetTime();
        EXPECT_EQ(fbt.FBT_SwitchBaudrate(921600), 1) << wire::CommandName(static_cast<uint8_t>(refused));
        EXPECT_LT(ElapsedMs(start), 6000);
        sim->SetFaults({});
        unsigned char version[32];
        EXPECT_EQ(fbt.FBT_GetBootVersion(version), 0) << seen.AllTexts();
        EXPECT_EQ(sim->Baud(), 115200u);
    }
    // No call reaches the error routine, because the device answered each refusal.
    EXPECT_TRUE(seen.errors.empty()) << seen.AllTexts();
}

TEST_F(RateFaultTest, ALostLinkFailsEveryLaterCallQuicklyAndReportsOnce) {
    Boot();
    // Cut(1) lets one more request through: the next GetBootVersion is answered and the line is
    // then gone.
    sim->SetFaults(Cut(1));
    unsigned char version[32];
    EXPECT_EQ(fbt.FBT_GetBootVersion(version), 0);  // answered, then the line goes
    const uint32_t start = plat::TimeGetTime();
    // Both later calls must fail within 5000 ms in all, while the error routine is called only
    // once for the lost link.
    EXPECT_EQ(fbt.FBT_GetBootVersion(version), 1);
    EXPECT_EQ(fbt.FBT_SwitchBaudrate(921600), 1);
    EXPECT_LT(ElapsedMs(start), 5000);
    EXPECT_EQ(seen.errors.size(), 1u);
    EXPECT_TRUE(sim->LinkCut());
}

TEST_F(RateFaultTest, AChipResetAtTheRateItWasConnectedAtIsNamed) {
    Boot();
    // A reset at the first frame must be found out quickly and named as a reset in the report
    // text.
    sim->SetFaults(ResetAt(1));
    unsigned char version[32];
    const uint32_t start = plat::TimeGetTime();
    EXPECT_EQ(fbt.FBT_GetBootVersion(version), 1);
    EXPECT_LT(ElapsedMs(start), kFoundOutMs);
    EXPECT_TRUE(seen.HasText("boot version failed: no reply to boot version: the device has reset")) << seen.AllTexts();
}

TEST_F(RateFaultTest, ARefusalSaysOnceWhatHappened) {
    Boot();
    sim->SetFaults(Refuse(wire::Command::Connect));
    // The report is one line with the COM number, the refused command and the device's reason, and
    // it has no error-routine call.
    EXPECT_EQ(fbt.FBT_CheckConnect(), 1);
    ASSERT_FALSE(seen.texts.empty());
    EXPECT_EQ(seen.texts.back(), "COM" + std::to_string(com) + ": connect refused: could not do it (fault option)");
    EXPECT_TRUE(seen.errors.empty());  // the device answered: the port is fine
}

}  // namespace
}  // namespace tolvanetest
