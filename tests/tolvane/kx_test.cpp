/*
 * Runs the KX_ handle interface against the simulated device. It covers image writes and reads
 * through files, erase rules, protect and OTP records, identity and binding, the key store,
 * relayed test calls with canned device answers, and the host-only calls that need no device.
 * KxTest::Boot starts a LinkedDevice, creates an instance with KX_SetParent, routes its texts into
 * seen and opens the simulator's port; TearDown destroys the handle and stops the simulator.
 * Relayed tests take their answers from DeviceOptions::testAnswers, keyed by TestCall number, with
 * one CannedAnswer (status and payload) per call in the order listed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/support/testfolder.h"
#include "tests/tolvane/devicefixture.h"
#include "tolvane/wire/testcalls.h"

namespace tolvanetest {
namespace {

using devsim::CannedAnswer;
using devsim::DeviceOptions;
using devsim::OpKind;
using wire::TestCall;

class KxTest : public VirtualTimeTest {
protected:
    // The simulator must be started before its COM number is opened, and texts must be captured
    // before KX_OpenPort so a failed open is recorded.
    void Boot(DeviceOptions options = {}) {
        sim = std::make_unique<devsim::LinkedDevice>(std::move(options));
        ASSERT_EQ(sim->Start(), "");
        ASSERT_EQ(KX_SetParent(nullptr, &handle, true), 0);
        ASSERT_NE(handle, nullptr);
        CaptureKx(handle, seen);
        ASSERT_EQ(KX_OpenPort(handle, static_cast<int>(sim->ComNumber()), 115200, 0), 0) << seen.AllTexts();
    }
    // KX_Destory returns 0 for a null handle (see KxHost), so teardown also passes when Boot never
    // created one.
    void TearDown() override {
        EXPECT_EQ(KX_Destory(handle, true), 0);
        if (sim) sim->Stop();
        VirtualTimeTest::TearDown();
    }
    std::string Path(const char* name) { return testsupport::InTest(name); }

    std::unique_ptr<devsim::LinkedDevice> sim;
    void* handle = nullptr;
    Captured seen;
};

TEST_F(KxTest, WriteImage4ErasesWhatItWritesOver) {
    Boot();
    // An old table and something past the file's end, neither erased before the call.
    ASSERT_TRUE(sim->LoadFlash(0x1000, std::vector<uint8_t>(0x2000, 0x00)));
    const auto table = Random(0x1000, 4);
    const std::string file = Path("partition.bin");
    ASSERT_TRUE(plat::WriteWholeFile(file, table.data(), table.size()));
    ASSERT_EQ(KX_WriteImage4(handle, 0x1000, const_cast<char*>(file.c_str()), true), 0) << seen.AllTexts();
    EXPECT_EQ(sim->ReadFlash(0x1000, 0x1000), table);
    EXPECT_EQ(sim->ReadFlash(0x2000, 0x1000), std::vector<uint8_t>(0x1000, 0x00));  // untouched

    // Any aligned length, in steps the device takes; an unaligned start is refused.
    ASSERT_TRUE(sim->LoadFlash(0x11000, std::vector<uint8_t>(0xC0000, 0x00)));
    // A 0xC0000-byte erase must succeed, and every erase the device recorded must have status 0,
    // so the length was split into steps the device accepts.
    EXPECT_EQ(KX_EraseFlash(handle, 0x11000, 0xC0000), 0);
    EXPECT_EQ(sim->ReadFlash(0x11000, 0xC0000), std::vector<uint8_t>(0xC0000, 0xFF));
    EXPECT_EQ(KX_EraseFlash(handle, 0x11800, 0x1000), 1);
    for (const auto& op : sim->Operations(OpKind::EraseFlash)) EXPECT_EQ(op.status, 0) << op.note;

    // The file goes into a subfolder that MakeParentDirs creates first.
    const std::string back = Path("Read/back.bin");
    ASSERT_TRUE(plat::MakeParentDirs(back));
    ASSERT_EQ(KX_ReadImageEx(handle, 0x1000, 0x1000, const_cast<char*>(back.c_str())), 0);
    std::vector<uint8_t> read;
    ASSERT_TRUE(plat::ReadWholeFile(back, read));
    EXPECT_EQ(read, table);

    // The arguments are destination, source and length: 0x1000 bytes from 0x1000 are copied to
    // 0x40000.
    ASSERT_EQ(KX_FlashDataCopy(handle, 0x40000, 0x1000, 0x1000), 0);
    EXPECT_EQ(sim->ReadFlash(0x40000, 0x1000), table);
}

TEST_F(KxTest, WholeImagesGoToAndComeFromAddressZero) {
    Boot();
    // The flash is filled with 0x5A past the image's 0x24000 bytes, so the bytes after it show
    // that nothing beyond the file was erased.
    ASSERT_TRUE(sim->LoadFlash(0, std::vector<uint8_t>(0x30000, 0x5A)));
    const auto image = Random(0x24000, 13);
    const std::string file = Path("whole.bin");
    ASSERT_TRUE(plat::WriteWholeFile(file, image.data(), image.size()));
    ASSERT_EQ(KX_WriteImage(handle, const_cast<char*>(file.c_str())), 0) << seen.AllTexts();
    EXPECT_EQ(sim->ReadFlash(0, 0x24000), image);
    EXPECT_EQ(sim->ReadFlash(0x24000, 0x1000), std::vector<uint8_t>(0x1000, 0x5A));  // past the file

    const std::string back = Path("Flash.nfi");
    ASSERT_EQ(KX_ReadImage(handle, const_cast<char*>(back.c_str())), 0) << seen.AllTexts();
    std::vector<uint8_t> read;
    ASSERT_TRUE(plat::ReadWholeFile(back, read));
    // KX_ReadImage writes the whole flash to the file, so the file must equal the simulator's full
    // dump.
    EXPECT_EQ(read, sim->FlashDump());
}

TEST_F(KxTest, ProtectOtpAndIdentityStayInsideTheCallersBuffers) {
    DeviceOptions o;
    o.chipUniqueId = Random(24, 8);
    o.otp = std::vector<uint8_t>(0x2000, 0xFF);
    Boot(o);
    const auto record = Random(1024, 6);
    ASSERT_TRUE(sim->LoadFlash(0x2000, record));

    unsigned char buf[1100];
    // 0xEE marks bytes the calls must not touch; n passes in the room the caller has and comes
    // back as the count written.
    std::memset(buf, 0xEE, sizeof buf);
    unsigned int n = 100;  // room for 100 only
    ASSERT_EQ(KX_GetProtectInfo(handle, buf, &n), 0);
    EXPECT_LE(n, 100u);
    EXPECT_EQ(0, std::memcmp(buf, record.data(), n));
    EXPECT_EQ(buf[100], 0xEE);
    // With 1024 bytes of room, at least the 81-byte record comes back, and buf[1024] stays
    // untouched.
    n = 1024;
    ASSERT_EQ(KX_GetProtectInfo(handle, buf, &n), 0);
    EXPECT_GE(n, 81u);
    EXPECT_EQ(buf[1024], 0xEE);

    const auto otp = Random(1024, 10);
    ASSERT_EQ(KX_WriteOTPInfo(handle, const_cast<unsigned char*>(otp.data()), 1024), 0);
    std::memset(buf, 0xEE, sizeof buf);
    // n is 0 going in, yet 1024 bytes come back, so for this read n is only an output.
    n = 0;
    ASSERT_EQ(KX_ReadOTPInfo(handle, buf, &n), 0);
    EXPECT_EQ(n, 1024u);
    EXPECT_EQ(0, std::memcmp(buf, otp.data(), 1024));
    EXPECT_EQ(buf[1024], 0xEE);
    // Erasing 0x400 bytes at 0x1000 turns the 1024 bytes the OTP read returns into 0xFF.
    ASSERT_EQ(KX_EraseOTP(handle, 0x1000, 0x400), 0);
    ASSERT_EQ(KX_ReadOTPInfo(handle, buf, &n), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 1024), std::vector<uint8_t>(1024, 0xFF));

    unsigned char uid[64];
    unsigned int length = 0;
    ASSERT_EQ(KX_ReadUniqueID(handle, uid, &length), 0);
    ASSERT_EQ(length, 24u);
    EXPECT_EQ(0, std::memcmp(uid, o.chipUniqueId.data(), 24));
    // Binding with value 2 and the unique ID's last 8 bytes is recorded by the simulator as those
    // 9 bytes, value first.
    ASSERT_EQ(KX_BindingFlashEx(handle, 2, uid + 16, 8), 0);
    ASSERT_EQ(sim->Bindings().size(), 1u);
    std::vector<uint8_t> expect {2};
    expect.insert(expect.end(), uid + 16, uid + 24);
    EXPECT_EQ(sim->Bindings()[0], expect);
    // The expected 3 and 7 are what the simulator answers with these options.
    EXPECT_EQ(KX_CheckCoreType(handle), 3);
    unsigned char type = 0;
    ASSERT_EQ(KX_CheckLoadFileType(handle, &type), 0);
    EXPECT_EQ(type, 7);
}

TEST_F(KxTest, KeysGoToTheDevicesKeyStore) {
    Boot();
    unsigned char mac[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // The address is stored as key 2, which KX_ReadSingleKeyGrd reads back below; the name is
    // stored as key 3, padded to 64 bytes, and comes back NUL-terminated in 65.
    ASSERT_EQ(KX_WriteAddress(handle, mac), 0);
    char name[70];
    std::strcpy(name, "Test speaker");
    ASSERT_EQ(KX_WriteDeviceName(handle, name), 0);
    char back[65];
    ASSERT_EQ(KX_ReadDeviceName(handle, back), 0);
    EXPECT_STREQ(back, "Test speaker");
    ASSERT_EQ(sim->Key(3)->size(), 64u);
    ASSERT_EQ(KX_WriteFrequencyOffsetKey(handle, 0x2A), 0);
    unsigned char offset = 0;
    ASSERT_EQ(KX_ReadFrequencyOffset(handle, &offset), 0);
    EXPECT_EQ(offset, 0x2A);
    unsigned char got[6];
    ASSERT_EQ(KX_ReadSingleKeyGrd(handle, 2, got, 6), 0);
    EXPECT_EQ(0, std::memcmp(got, mac, 6));
}

TEST_F(KxTest, RelayedTestsWithoutAnAnswerAreNotSupported) {
    Boot();
    double offset = 0;
    // With no canned answer, each relayed call returns KX_RESULT_NOT_SUPPORTED, logs the call's
    // name and sets the last error text, but never calls the error routine.
    EXPECT_EQ(KX_TestFrequencyOffsetSubGetOffset(handle, &offset), KX_RESULT_NOT_SUPPORTED);
    EXPECT_TRUE(seen.HasText("TestFrequencyOffsetSubGetOffset: not supported")) << seen.AllTexts();
    char last[256];
    KX_GetLastError(handle, last);
    EXPECT_NE(std::string(last).find("not supported"), std::string::npos);
    EXPECT_EQ(KX_RetrieveTestState(handle), KX_RESULT_NOT_SUPPORTED);
    EXPECT_EQ(KX_TestPower(handle, 1, 2, 3, 4, 0), KX_RESULT_NOT_SUPPORTED);
    EXPECT_TRUE(seen.errors.empty());
}

// Lets a braced byte list be used where a payload vector is needed.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

TEST_F(KxTest, RelayedTestsTakeTheDevicesAnswer) {
    DeviceOptions o;
    double value = -12.5;
    // The payload is the double's 8 bytes in host order, so the call must give back exactly -12.5.
    std::vector<uint8_t> asBytes(8);
    std::memcpy(asBytes.data(), &value, 8);
    o.testAnswers[static_cast<uint16_t>(TestCall::TestFrequencyOffsetSubGetOffset)] = {CannedAnswer {0, asBytes}};
    o.testAnswers[static_cast<uint16_t>(TestCall::TestChargerStatus)] = {CannedAnswer {0, Bytes({3})}};
    // A pass, then a failure with status 1.
    o.testAnswers[static_cast<uint16_t>(TestCall::TestPower)] = {CannedAnswer {0, {}}, CannedAnswer {1, {}}};
    // 300 characters is more than the call may return: the output is cut to wire::kMaxTestText
    // characters and a terminator, and the byte after the terminator stays 0xEE.
    const std::string text(300, 'x');
    o.testAnswers[static_cast<uint16_t>(TestCall::GetPowerTestResult)] = {
        CannedAnswer {0, std::vector<uint8_t>(text.begin(), text.end())}};
    // Says it filled 200 bytes of a 16-byte buffer.
    o.testAnswers[static_cast<uint16_t>(TestCall::GetDeviceInfo)] = {
        CannedAnswer {0, [] {
                          // The first two bytes carry the count 200, followed by 200 bytes of
                          // 0x41; the call must fail without writing into info or changing room.
                          std::vector<uint8_t> p {200, 0};
                          p.resize(202, 0x41);
                          return p;
                      }()}};
    // Too short for the 16-bit result.
    o.testAnswers[static_cast<uint16_t>(TestCall::EnvelopeValue)] = {CannedAnswer {0, Bytes({1})}};
    Boot(o);

    double offset = 0;
    ASSERT_EQ(KX_TestFrequencyOffsetSubGetOffset(handle, &offset), 0);
    EXPECT_EQ(offset, -12.5);
    unsigned char status = 0;
    ASSERT_EQ(KX_TestChargerStatus(handle, &status), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(KX_TestPower(handle, 1, 2, 3, 4, 0), 0);
    EXPECT_EQ(KX_TestPower(handle, 1, 2, 3, 4, 1), 1);

    char out[300];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(KX_GetPowerTestResult(handle, out), 0);
    EXPECT_EQ(std::strlen(out), wire::kMaxTestText);
    EXPECT_EQ(static_cast<unsigned char>(out[wire::kMaxTestText + 1]), 0xEE);

    unsigned char info[20];
    std::memset(info, 0xEE, sizeof info);
    unsigned short room = 16;
    EXPECT_EQ(KX_GetDeviceInfo(handle, 1, false, info, &room), 1);
    EXPECT_EQ(info[0], 0xEE);
    EXPECT_EQ(room, 16);
    unsigned short envelope = 7;
    // One payload byte cannot hold a 16-bit result, so the call fails and logs "do not fit".
    EXPECT_EQ(KX_EnvelopeValue(handle, 0, &envelope), 1);
    EXPECT_TRUE(seen.HasText("do not fit")) << seen.AllTexts();
}

TEST(KxHost, InstanceAndHostOnlyCalls) {
    // With no instance, the calls either do nothing (destroy) or return 1 (creation without an out
    // pointer, opening a port).
    EXPECT_EQ(KX_Destory(nullptr, true), 0);
    EXPECT_EQ(KX_SetParent(nullptr, nullptr, true), 1);
    EXPECT_EQ(KX_OpenPort(nullptr, 3, 115200, 0), 1);
    void* h = nullptr;
    ASSERT_EQ(KX_SetParent(nullptr, &h, false), 0);
    void* again = h;
    // Passing an existing instance to KX_SetParent hands back that same instance instead of a new
    // one.
    ASSERT_EQ(KX_SetParent(&again, &h, false), 0);
    EXPECT_EQ(h, again);  // the same instance
    EXPECT_EQ(KX_PortIsOpen(h, 0), 1);
    EXPECT_EQ(KX_OpenPort(h, 0, 115200, 0), 1);
    unsigned char state = 9;
    // Step 4 is set to 2, and after KX_InitStepState it reads 0 again.
    ASSERT_EQ(KX_SetStepState(h, 4, 2), 0);
    ASSERT_EQ(KX_GetStepState(h, 4, &state), 0);
    EXPECT_EQ(state, 2);
    ASSERT_EQ(KX_InitStepState(h), 0);
    ASSERT_EQ(KX_GetStepState(h, 4, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(KX_Destory(h, true), 0);

    unsigned char addr[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0xFF};
    unsigned char next[6];
    // With false, addr[5] is the low byte: 0xFF plus one carries into addr[4], giving 0x45 0x00.
    // With true, addr[0] is the low byte: 0x00 plus one gives 0x01.
    ASSERT_EQ(KX_AddrAccumulate(addr, next, false), 0);
    const unsigned char bigEndian[6] = {0x00, 0x11, 0x22, 0x33, 0x45, 0x00};
    EXPECT_EQ(0, std::memcmp(next, bigEndian, 6));
    ASSERT_EQ(KX_AddrAccumulate(addr, next, true), 0);
    const unsigned char littleEndian[6] = {0x01, 0x11, 0x22, 0x33, 0x44, 0xFF};
    EXPECT_EQ(0, std::memcmp(next, littleEndian, 6));
}

}  // namespace
}  // namespace tolvanetest
