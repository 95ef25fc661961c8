/*
 * Runs a DeviceSimulator as a separate device on a serial line registered under a COM number, and
 * drives it from a WireHost. The host sends framed requests and matches replies by sequence
 * number. Each test boots the device with DeviceOptions, talks over the line, then checks both the
 * replies and the device's own state: flash contents, the operation log from Operations(), keys,
 * OTP and baud rate. TearDown closes the host before stopping the device. Later tests set faults
 * (noise, dropped bytes, stalls, refusals, wrong CRCs, cut lines, chip resets), pace replies to
 * line time, and give flash work a duration.
 */
#include "devsim/devicesimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "internal/crc.h"
#include "platform/comports.h"
#include "platform/fileutil.h"
#include "tests/devsim/wirehost.h"
#include "tests/support/testfolder.h"
#include "tolvane/wire/payload.h"
#include "tolvane/wire/testcalls.h"

namespace devsim {
namespace {

using devsimtest::U32s;
using devsimtest::WireHost;
using wire::Command;
using wire::Status;
using Clock = std::chrono::steady_clock;

// How long the device may take to act on a loaded machine (a wait ends as soon as it has).
constexpr uint32_t kEventMs = 10000;

// Converts a status to the byte carried in a reply, so it can be compared with reply->status.
uint8_t St(Status s) { return static_cast<uint8_t>(s); }

// The device changes its rate once its reply has left: a moment after the host has it.
bool BaudBecomes(const DeviceSimulator& sim, uint32_t rate, uint32_t timeoutMs) {
    // Polls every 5 ms until the rate matches or time runs out; the last check decides, so a
    // change at the final moment still counts.
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sim.Baud() != rate && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return sim.Baud() == rate;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    // i * 13 alone repeats every 256 bytes; adding i >> 8 shifts each 256-byte stretch by one, so
    // data written at the wrong offset shows.
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    return out;
}

std::vector<uint8_t> WriteRequest(uint32_t address, const std::vector<uint8_t>& data) {
    // A write request is the 32-bit address followed by the data bytes.
    return wire::PayloadWriter().U32(address).Bytes(data.data(), data.size()).Take();
}

class SimulatorTest : public testing::Test {
protected:
    // Starts the device and opens the host's side on its COM number, connected.
    void Boot(DeviceOptions options = {}, bool connect = true) {
        sim = std::make_unique<DeviceSimulator>(std::move(options));
        // Start returns an empty string on success and an error text otherwise.
        ASSERT_EQ(sim->Start(), "");
        ASSERT_NE(sim->ComNumber(), 0u);
        ASSERT_TRUE(host.Open(sim->ComNumber()));
        // Tests that need the device unconnected pass connect = false.
        if (connect) {
            ASSERT_EQ(host.Connect(), 0);
        }
    }
    void TearDown() override {
        host.Close();
        if (sim) sim->Stop();
    }
    // The reply's status, -1 when none came.
    int StatusOf(Command command, const std::vector<uint8_t>& payload = {}, uint32_t timeoutMs = 2000) {
        auto reply = host.Call(command, payload, timeoutMs);
        return reply ? reply->status : -1;
    }

    std::unique_ptr<DeviceSimulator> sim;
    WireHost host;
};

TEST_F(SimulatorTest, RegistersItsLineAsAComPortAndRemovesItOnStop) {
    Boot({}, false);
    unsigned number = sim->ComNumber();
    // The path registered for the number is the simulator's own port.
    EXPECT_EQ(plat::ComDevicePath(number).value_or(""), sim->PortPath());
    bool listed = false;
    // Only the entry with the device's number counts, and its friendly name must end in that COM
    // number.
    for (const plat::ComPortInfo& port : plat::EnumerateComPorts())
        if (port.number == number)
            listed = port.friendlyName == "Tovalin USB Serial Port (COM" + std::to_string(number) + ")";
    EXPECT_TRUE(listed);
    host.Close();
    sim->Stop();
    EXPECT_FALSE(plat::ComDevicePath(number).has_value());
    // Stop also removes the number's entry from the ports folder, not only the registration.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(plat::PortsDir()) / ("com" + std::to_string(number))));
}

TEST_F(SimulatorTest, TakesTheGivenComNumberOrTheLowestFreeOne) {
    // Registering number 1 to an existing path marks it taken, so the automatic number must be
    // higher.
    ASSERT_TRUE(plat::RegisterComLink(1, "/dev/null", "taken"));
    DeviceSimulator first;
    ASSERT_EQ(first.Start(), "");
    EXPECT_GT(first.ComNumber(), 1u);
    DeviceOptions options;
    options.comNumber = 242;
    DeviceSimulator second(options);
    ASSERT_EQ(second.Start(), "");
    EXPECT_EQ(second.ComNumber(), 242u);
    EXPECT_EQ(plat::ComDevicePath(242).value_or(""), second.PortPath());
    // A number another device holds is refused; one whose device is gone is taken over.
    DeviceSimulator third(options);
    // 242 is still held by second, so third fails and the registration keeps second's path.
    EXPECT_NE(third.Start(), "");
    EXPECT_EQ(plat::ComDevicePath(242).value_or(""), second.PortPath());
    // 243 is registered to a path that does not exist, which is the stale case that fourth takes
    // over.
    ASSERT_TRUE(plat::RegisterComLink(243, testsupport::InTest("gone"), "stale"));
    options.comNumber = 243;
    DeviceSimulator fourth(options);
    EXPECT_EQ(fourth.Start(), "");
    EXPECT_EQ(plat::ComDevicePath(243).value_or(""), fourth.PortPath());
}

TEST_F(SimulatorTest, AnswersOnlyConnectBeforeConnecting) {
    Boot({}, false);
    // Before Connect, other commands get NotConnected rather than no reply.
    auto before = host.Call(Command::BootVersion);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->status, St(Status::NotConnected));
    auto connect = host.Call(Command::Connect);
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->command, 0x81);
    wire::PayloadReader in(connect->payload);
    // The Connect reply carries the protocol version and kMaxData as two 16-bit values.
    EXPECT_EQ(in.U16(), wire::kProtocolVersion);
    EXPECT_EQ(in.U16(), wire::kMaxData);
    auto version = host.Call(Command::BootVersion);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 0);
    // With no boot version given, the default answer is 1, 2, 0, 5.
    EXPECT_EQ(version->payload, (std::vector<uint8_t>{1, 2, 0, 5}));
    EXPECT_TRUE(sim->Connected());
}

struct ChipCase {
    ChipModel chip;
    int highStatus;        // reading 12 words at 0x4000A8F4
    const char* highText;  // its text when read
    const char* lowText;   // the text at 0x7CF0
};

std::string TextOf(const std::vector<uint8_t>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    // Cuts at the first zero byte, so a reply padded with zeros compares as plain text.
    return text.substr(0, text.find('\0'));
}

TEST_F(SimulatorTest, ChipRegistersNameTheModel) {
    const ChipCase cases[] = {
        {ChipModel::RK70P, 1, "", "BOOT_RK70P_V1.2"},
        {ChipModel::RK80P1, 0, "BOOT_RK80P1_V2.0", ""},
        {ChipModel::Unknown, 1, "", "ROM_V0.9"},
    };
    for (const ChipCase& c : cases) {
        SCOPED_TRACE(ChipModelName(c.chip));
        DeviceOptions options;
        options.chip = c.chip;
        Boot(options);
        // Both banks must give the same answers for each chip.
        for (uint8_t bank : {0, 1}) {
            auto high = host.Call(Command::ReadRegs, wire::PayloadWriter().U32(0x4000A8F4).U16(12).U8(bank).Take());
            ASSERT_TRUE(high);
            // Status 1 here means no register window covers the address on that chip; only RK80P1
            // answers there.
            EXPECT_EQ(high->status, c.highStatus);
            if (high->status == 0) {
                EXPECT_EQ(high->payload.size(), 48u);
                EXPECT_EQ(TextOf(high->payload), c.highText);
            }
            auto low = host.Call(Command::ReadRegs, wire::PayloadWriter().U32(0x7CF0).U16(12).U8(bank).Take());
            ASSERT_TRUE(low);
            ASSERT_EQ(low->status, 0);
            EXPECT_EQ(low->payload.size(), 48u);
            EXPECT_EQ(TextOf(low->payload), c.lowText);
        }
        host.Close();
        sim->Stop();
    }
}

TEST_F(SimulatorTest, RegisterWritesReadBackInsideTheChipsWindows) {
    Boot();
    // WriteRegs takes the address, word count and bank, then the words themselves.
    std::vector<uint8_t> words = wire::PayloadWriter().U32(0x7C00).U16(2).U8(0).U32(0x11223344).U32(0x55667788).Take();
    EXPECT_EQ(StatusOf(Command::WriteRegs, words), 0);
    // Reading through bank 1 still sees the words written through bank 0.
    auto back = host.Call(Command::ReadRegs, wire::PayloadWriter().U32(0x7C00).U16(3).U8(1).Take());
    ASSERT_TRUE(back);
    wire::PayloadReader in(back->payload);
    EXPECT_EQ(in.U32(), 0x11223344u);
    EXPECT_EQ(in.U32(), 0x55667788u);
    EXPECT_EQ(in.U32(), 0u);  // never written
    // Outside the windows, unaligned, a third bank, or a count that does not fit a reply.
    EXPECT_EQ(StatusOf(Command::WriteRegs, wire::PayloadWriter().U32(0x50000000).U16(1).U8(0).U32(1).Take()), 1);
    EXPECT_EQ(StatusOf(Command::ReadRegs, wire::PayloadWriter().U32(0xFFFC).U16(2).U8(0).Take()), 1);
    EXPECT_EQ(StatusOf(Command::ReadRegs, wire::PayloadWriter().U32(0x7CF2).U16(1).U8(0).Take()), St(Status::BadArgument));
    EXPECT_EQ(StatusOf(Command::ReadRegs, wire::PayloadWriter().U32(0x7CF0).U16(1).U8(2).Take()), St(Status::BadArgument));
    EXPECT_EQ(StatusOf(Command::ReadRegs, wire::PayloadWriter().U32(0).U16(0xFFFF).U8(0).Take()), St(Status::BadArgument));
    EXPECT_EQ(StatusOf(Command::WriteRegs, wire::PayloadWriter().U32(0x7C00).U16(2).U8(0).U32(1).Take()),
              St(Status::BadArgument));  // fewer words than announced
    // CheckSram and Recovery are accepted with status 0; their results are not examined.
    EXPECT_EQ(StatusOf(Command::CheckSram, wire::PayloadWriter().U8(1).U32(0x1234).Take()), 0);
    EXPECT_EQ(StatusOf(Command::Recovery, {1, 2}), 0);
}

TEST_F(SimulatorTest, FlashIdCarriesJedecIdAndUniqueId) {
    struct Case {
        uint32_t flashSize;
        std::vector<uint8_t> jedec;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {0x400000, {}, {0xEF, 0x40, 0x16}},
        {0x200000, {}, {0xEF, 0x40, 0x15}},
        {0x400000, {0xC8, 0x40, 0x15}, {0xC8, 0x40, 0x15}},
    };
    for (const Case& c : cases) {
        DeviceOptions options;
        options.flashSize = c.flashSize;
        options.jedecId = c.jedec;
        options.uniqueId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        Boot(options);
        auto id = host.Call(Command::FlashId);
        ASSERT_TRUE(id);
        ASSERT_EQ(id->status, 0);
        std::vector<uint8_t> expected = c.expected;
        // The FlashId payload is the 3-byte JEDEC id, a zero byte, then the 12-byte unique id.
        expected.push_back(0);
        expected.insert(expected.end(), options.uniqueId.begin(), options.uniqueId.end());
        EXPECT_EQ(id->payload, expected);
        host.Close();
        sim->Stop();
    }
}

TEST_F(SimulatorTest, WriteReadCheckAndEraseOverTheLine) {
    Boot();
    std::vector<uint8_t> data = Pattern(8192, 3);
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0x10000, data)), 0);
    auto read = host.Call(Command::ReadFlash, U32s({0x10000, 8192}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->payload, data);
    auto crc = host.Call(Command::FlashCrc, U32s({0x10000, 8192}));
    ASSERT_TRUE(crc);
    // FlashCrc answers a 32-bit CRC over the range, computed here with the same CRC32_CALC.
    EXPECT_EQ(wire::PayloadReader(crc->payload).U32(), CRC32_CALC(data.data(), 8192));
    EXPECT_EQ(sim->ReadFlash(0x10000, 8192), data);

    // A second write only clears bits.
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0x10000, std::vector<uint8_t>(4, 0x0F))), 0);
    // Byte 0 held data[0]; writing 0x0F over it leaves data[0] & 0x0F.
    EXPECT_EQ(sim->ReadFlash(0x10000, 1)[0], data[0] & 0x0F);

    // This erase from 0x11000 for 0x30000 bytes is refused with EraseRefused and a nonempty
    // payload, and the flash stays as it was.
    auto refused = host.Call(Command::EraseFlash, U32s({0x11000, 0x30000}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, St(Status::EraseRefused));
    EXPECT_FALSE(refused->payload.empty());
    EXPECT_EQ(sim->ReadFlash(0x11000, 1)[0], data[0x1000]);
    // Asking for 0x1001 bytes from 0x10000 erases past that length, through all 8192 written
    // bytes.
    EXPECT_EQ(StatusOf(Command::EraseFlash, U32s({0x10000, 0x1001})), 0);
    EXPECT_EQ(sim->ReadFlash(0x10000, 8192), std::vector<uint8_t>(8192, 0xFF));

    std::vector<OpRecord> ops = sim->Operations();
    std::vector<std::pair<OpKind, int>> kinds;
    for (const OpRecord& op : ops) kinds.emplace_back(op.kind, op.status);
    // The log lists every operation in order, the Connect included, with the refused erase
    // carrying status 3.
    const std::vector<std::pair<OpKind, int>> expected = {
        {OpKind::Connect, 0},   {OpKind::WriteFlash, 0}, {OpKind::ReadFlash, 0}, {OpKind::CheckFlash, 0},
        {OpKind::WriteFlash, 0}, {OpKind::EraseFlash, 3}, {OpKind::EraseFlash, 0},
    };
    EXPECT_EQ(kinds, expected);
    // ops[5] is the refused erase; its address and length are logged as they were requested.
    EXPECT_EQ(ops[5].address, 0x11000u);
    EXPECT_EQ(ops[5].length, 0x30000u);
}

TEST_F(SimulatorTest, RefusesRangesPastTheFlashAndOversizedBlocks) {
    Boot();
    // 0x3FF000 + 0x2000 = 0x401000, past the end of the 0x400000-byte default flash.
    EXPECT_EQ(StatusOf(Command::ReadFlash, U32s({0x3FF000, 0x2000})), St(Status::BadArgument));
    const uint32_t over = static_cast<uint32_t>(wire::kMaxData + 1);
    EXPECT_EQ(StatusOf(Command::ReadFlash, U32s({0, over})), St(Status::BadArgument));
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0, std::vector<uint8_t>(over, 0))), St(Status::BadArgument));
    // The oversized write changed nothing: byte 0 is still erased.
    EXPECT_EQ(sim->ReadFlash(0, 1)[0], 0xFF);
    // The third byte would land at 0x400000, just past the last byte of the flash.
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0x3FFFFE, {0, 0, 0})), St(Status::BadArgument));
    // 0xFFFFF000 + 0x2000 overflows 32 bits, and the range must still be refused.
    EXPECT_EQ(StatusOf(Command::FlashCrc, U32s({0xFFFFF000, 0x2000})), St(Status::BadArgument));
    EXPECT_EQ(StatusOf(Command::EraseFlash, U32s({0x3F0000, 0x20000})), St(Status::BadArgument));
    EXPECT_EQ(StatusOf(Command::FlashCopy, U32s({0x3FF000, 0, 0x2000})), St(Status::BadArgument));
    // Three bytes cannot hold ReadFlash's two 32-bit values.
    EXPECT_EQ(StatusOf(Command::ReadFlash, {1, 2, 3}), St(Status::BadArgument));
    // Command byte 0x7E gets an UnknownCommand reply rather than being ignored.
    auto unknown = host.Call(static_cast<Command>(0x7E));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, St(Status::UnknownCommand));
}

TEST_F(SimulatorTest, CopyLeavesTheDestinationEqualToTheSource) {
    Boot();
    std::vector<uint8_t> source = Pattern(0x1800, 9);
    // LoadFlash writes the device's flash directly, with no request over the line.
    ASSERT_TRUE(sim->LoadFlash(0x20000, source));
    // The destination starts as zeros, so the copy must also set bits, not only clear them.
    ASSERT_TRUE(sim->LoadFlash(0x30000, std::vector<uint8_t>(0x2000, 0x00)));
    // FlashCopy takes the destination, source and length, in that order.
    EXPECT_EQ(StatusOf(Command::FlashCopy, U32s({0x30000, 0x20000, 0x1800})), 0);
    EXPECT_EQ(sim->ReadFlash(0x30000, 0x1800), source);
    auto copies = sim->Operations(OpKind::CopyFlash);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].address, 0x30000u);
    EXPECT_EQ(copies[0].source, 0x20000u);
    EXPECT_EQ(copies[0].length, 0x1800u);
}

TEST_F(SimulatorTest, ProtectInfoIsTheRecordAt0x2000) {
    Boot();
    std::vector<uint8_t> record = Pattern(81, 0x40);
    ASSERT_TRUE(sim->LoadFlash(0x2000, record));
    // Asking for 81 or more bytes gives the whole 81-byte record; asking for 10 below gives its
    // first 10.
    for (uint16_t most : {81, 1024}) {
        auto reply = host.Call(Command::ProtectInfo, wire::PayloadWriter().U16(most).Take());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 0);
        EXPECT_EQ(reply->payload, record);
    }
    auto part = host.Call(Command::ProtectInfo, wire::PayloadWriter().U16(10).Take());
    ASSERT_TRUE(part);
    EXPECT_EQ(part->payload, std::vector<uint8_t>(record.begin(), record.begin() + 10));
}

TEST_F(SimulatorTest, FlashSelectKeysOtpAndIdentity) {
    DeviceOptions options;
    options.keys[2] = {1, 2, 3, 4, 5, 6};
    options.coreType = 3;
    options.loadFileType = 7;
    Boot(options);
    EXPECT_EQ(StatusOf(Command::SetFlashSel, {1}), 0);
    auto sel = host.Call(Command::GetFlashSel);
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->payload, std::vector<uint8_t>{1});
    EXPECT_EQ(sim->FlashSelect(), 1);

    auto key = host.Call(Command::ReadKey, wire::PayloadWriter().U16(2).U16(6).Take());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->payload, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // Key 329 was never set, so the read gives NotFound.
    EXPECT_EQ(StatusOf(Command::ReadKey, wire::PayloadWriter().U16(329).U16(4).Take()), St(Status::NotFound));
    EXPECT_EQ(StatusOf(Command::WriteKey, wire::PayloadWriter().U16(329).U32(0x01020304).Take()), 0);
    // 0x01020304 reads back as 4, 3, 2, 1, low byte first.
    EXPECT_EQ(sim->Key(329).value_or(std::vector<uint8_t>{}), (std::vector<uint8_t>{4, 3, 2, 1}));

    EXPECT_EQ(StatusOf(Command::WriteOtp, WriteRequest(0x1000, {0x12, 0x34})), 0);
    auto otp = host.Call(Command::ReadOtp, U32s({0x1000, 4}));
    ASSERT_TRUE(otp);
    // OTP bytes that were never written read as 0xFF.
    EXPECT_EQ(otp->payload, (std::vector<uint8_t>{0x12, 0x34, 0xFF, 0xFF}));
    EXPECT_EQ(StatusOf(Command::EraseOtp, U32s({0x1000, 0x400})), 0);
    EXPECT_EQ(sim->Otp()[0x1000], 0xFF);
    // 0x1F00 + 0x200 reaches 0x2100, beyond the OTP area here.
    EXPECT_EQ(StatusOf(Command::ReadOtp, U32s({0x1F00, 0x200})), St(Status::BadArgument));

    auto uid = host.Call(Command::UniqueId);
    ASSERT_TRUE(uid);
    EXPECT_EQ(uid->payload.size(), 24u);
    EXPECT_EQ(StatusOf(Command::BindFlash, {2, 9, 9}), 0);
    // BindFlash payloads are logged as given, in order.
    EXPECT_EQ(sim->Bindings(), (std::vector<std::vector<uint8_t>>{{2, 9, 9}}));
    auto core = host.Call(Command::CoreType);
    ASSERT_TRUE(core);
    EXPECT_EQ(core->payload, std::vector<uint8_t>{3});
    auto type = host.Call(Command::LoadFileType);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->payload, std::vector<uint8_t>{7});
}

TEST_F(SimulatorTest, TestFunctionsGiveTheirCannedAnswersInTurn) {
    DeviceOptions options;
    const uint16_t power = static_cast<uint16_t>(wire::TestCall::TestPower);
    // Answers are given in turn, and the last one repeats once the list runs out, as the loop
    // below checks.
    options.testAnswers[power] = {{1, {'l', 'o', 'w'}}, {0, {'o', 'k'}}};
    Boot(options, false);  // test functions need no Connect
    auto call = [&](uint16_t function) {
        return host.Call(Command::Test, wire::PayloadWriter().U16(function).U8(1).U8(2).Take());
    };
    auto first = call(power);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 1);
    EXPECT_EQ(first->payload, (std::vector<uint8_t>{'l', 'o', 'w'}));
    for (int i = 0; i < 2; ++i) {
        auto later = call(power);
        ASSERT_TRUE(later);
        EXPECT_EQ(later->status, 0);
        EXPECT_EQ(later->payload, (std::vector<uint8_t>{'o', 'k'}));
    }
    auto none = call(static_cast<uint16_t>(wire::TestCall::TestPER));
    ASSERT_TRUE(none);
    // A function with no canned answer gets NotSupported, with the function's name in the payload.
    EXPECT_EQ(none->status, St(Status::NotSupported));
    EXPECT_NE(std::string(none->payload.begin(), none->payload.end()).find("TestPER"), std::string::npos);
    auto tests = sim->Operations(OpKind::TestCall);
    // All four calls are logged, the unsupported one included, with the function number in
    // address.
    ASSERT_EQ(tests.size(), 4u);
    EXPECT_EQ(tests[0].address, power);
}

TEST_F(SimulatorTest, RateChangeWithConfirmationAndResetBackTo115200) {
    Boot();
    // 123456 is not an accepted rate, so the reply is BadRate and the rate stays at 115200.
    EXPECT_EQ(StatusOf(Command::SetBaud, U32s({123456})), St(Status::BadRate));
    EXPECT_EQ(sim->Baud(), 115200u);
    EXPECT_EQ(StatusOf(Command::SetBaud, U32s({921600})), 0);
    // Drain lets the reply leave at the old rate before the host switches rates.
    ASSERT_TRUE(host.Port().Drain());
    ASSERT_TRUE(host.Port().SetBaudRate(921600));
    EXPECT_EQ(StatusOf(Command::BaudConfirm, U32s({921600})), 0);
    EXPECT_EQ(sim->Baud(), 921600u);
    EXPECT_EQ(sim->Operations(OpKind::BaudSwitch).size(), 3u);
    // (That a confirmed rate outlasts the confirmation window is the in-process device's case, in
    // virtual time.)
    EXPECT_EQ(StatusOf(Command::BootVersion), 0);

    // SoftReset with argument 2 ends the connection and puts the rate back to 115200; the argument
    // is logged as the reset's address.
    EXPECT_EQ(StatusOf(Command::SoftReset, {2}), 0);
    EXPECT_TRUE(BaudBecomes(*sim, 115200, kEventMs));
    EXPECT_FALSE(sim->Connected());
    ASSERT_TRUE(host.Port().SetBaudRate(115200));
    EXPECT_EQ(StatusOf(Command::BootVersion), St(Status::NotConnected));
    auto resets = sim->Operations(OpKind::Reset);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].address, 2u);
}

TEST_F(SimulatorTest, RateChangeWithoutConfirmationFallsBack) {
    Boot();
    EXPECT_EQ(StatusOf(Command::SetBaud, U32s({3000000})), 0);
    EXPECT_TRUE(BaudBecomes(*sim, 3000000, kEventMs));
    // Without BaudConfirm, the device goes back to 115200 within the confirm window plus the time
    // allowed to act.
    EXPECT_TRUE(BaudBecomes(*sim, 115200, wire::kBaudConfirmWindowMs + kEventMs));
    EXPECT_EQ(StatusOf(Command::BootVersion), 0);
}

TEST_F(SimulatorTest, EndsAtDifferentRatesHearOnlyGarbage) {
    Boot({}, false);
    ASSERT_TRUE(host.Port().SetBaudRate(9600));
    // At 9600 the device hears only garbage, logs nothing, and sends no reply within 300 ms.
    EXPECT_FALSE(host.Call(Command::Connect, {}, 300));
    EXPECT_TRUE(sim->Operations().empty());
    ASSERT_TRUE(host.Port().SetBaudRate(115200));
    // Purge drops the garbage still in the port before connecting again.
    host.Port().Purge();
    EXPECT_EQ(host.Connect(), 0);

    // A host that stays behind after a rate change is not understood until the device gives up
    // the new rate.
    EXPECT_EQ(StatusOf(Command::SetBaud, U32s({921600})), 0);
    EXPECT_FALSE(host.Call(Command::BootVersion, {}, 300));
    EXPECT_TRUE(BaudBecomes(*sim, 115200, wire::kBaudConfirmWindowMs + kEventMs));
    host.Port().Purge();
    // The decoder is cleared as well, so bytes half-decoded at the wrong rate cannot spoil the
    // next reply.
    host.Decoder().Clear();
    EXPECT_EQ(StatusOf(Command::BootVersion), 0);
}

TEST_F(SimulatorTest, ADamagedRequestIsAnsweredDamagedWithItsNumber) {
    Boot();
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> payload = U32s({0, 16});
    // 77 is the sequence number that Await matches below.
    wire::AppendFrame(bytes, wire::FrameHeader {static_cast<uint8_t>(Command::ReadFlash), 0, 77, 0}, payload.data(),
                      payload.size());
    bytes[bytes.size() - 1] ^= 0x40;  // the frame CRC
    ASSERT_TRUE(host.SendRaw(bytes));
    auto reply = host.Await(77);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, St(Status::Damaged));
    // The Damaged reply carries command 0x90 rather than the request's command, and no ReadFlash
    // is logged.
    EXPECT_EQ(reply->command, 0x90);
    EXPECT_TRUE(sim->Operations(OpKind::ReadFlash).empty());
}

TEST_F(SimulatorTest, KeepsServingAcrossTheHostsCloseAndReopen) {
    Boot();
    ASSERT_TRUE(sim->LoadFlash(0x100, {0xAB}));
    // The device keeps its line and its flash across each host close; only the host reopens.
    for (int round = 0; round < 3; ++round) {
        host.Close();
        ASSERT_TRUE(host.Open(sim->ComNumber()));
        auto read = host.Call(Command::ReadFlash, U32s({0x100, 1}));
        ASSERT_TRUE(read) << round;
        EXPECT_EQ(read->payload, std::vector<uint8_t>{0xAB});
    }
}

TEST_F(SimulatorTest, ApplicationModeAnswersOnlyTheDirectPortFrame) {
    DeviceOptions options;
    options.applicationMode = true;
    Boot(options, false);
    EXPECT_TRUE(sim->InApplicationMode());
    EXPECT_FALSE(host.Call(Command::Connect, {}, 300));
    // The exact raw frame the device watches for in application mode.
    const std::vector<uint8_t> dfu = {0xEB, 0xAE, 0x01, 0x02, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08};
    ASSERT_TRUE(host.SendRaw({0xEB, 0xAE, 0x01}));  // a false start first
    ASSERT_TRUE(host.SendRaw(dfu));
    // The device answers with four raw bytes; asking for 5 shows that nothing more follows within
    // 500 ms.
    EXPECT_EQ(host.ReadRaw(5, 500), (std::vector<uint8_t>{'O', 'K', 0x0A, 0x0D}));
    EXPECT_FALSE(sim->InApplicationMode());
    // Once out of application mode, the device accepts Connect.
    EXPECT_EQ(host.Connect(), 0);
    EXPECT_EQ(sim->Operations(OpKind::EnterDfu).size(), 1u);
}

TEST_F(SimulatorTest, KeepsTheFlashInItsFileBetweenRuns) {
    DeviceOptions options;
    options.flashFile = testsupport::InTest("device/flash.bin");
    Boot(options);
    // Two bytes near the end of the flash; the third byte, never written, must still read 0xFF
    // after the restart.
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0x3FE000, {0x5A, 0xA5})), 0);
    host.Close();
    sim->Stop();

    DeviceSimulator again(options);
    ASSERT_EQ(again.Start(), "");
    EXPECT_EQ(again.ReadFlash(0x3FE000, 3), (std::vector<uint8_t>{0x5A, 0xA5, 0xFF}));
}

TEST_F(SimulatorTest, RefusesToStartOnBadOptions) {
    DeviceOptions options;
    options.flashFile = testsupport::InTest("small.bin");
    // A 0x1000-byte file does not match the default flash size, so Start fails.
    ASSERT_TRUE(plat::CreateFilledFile(options.flashFile, 0x1000));
    DeviceSimulator wrongSize(options);
    EXPECT_NE(wrongSize.Start(), "");
    EXPECT_FALSE(wrongSize.Running());
    DeviceOptions shortVersion;
    shortVersion.bootVersion = {1, 2};
    DeviceSimulator bad(shortVersion);
    EXPECT_NE(bad.Start(), "");
    // A failed Start leaves no COM number registered.
    EXPECT_EQ(bad.ComNumber(), 0u);
    std::error_code ec;
    // The ports folder is empty, or missing so that is_empty sets ec; either way nothing was
    // registered.
    EXPECT_TRUE(std::filesystem::is_empty(plat::PortsDir(), ec) || ec);
}

TEST_F(SimulatorTest, StopsPromptlyWhileTheHostTalks) {
    Boot();
    // Eight 8192-byte reads are queued without waiting for their replies.
    for (int i = 0; i < 8; ++i) host.SendRequest(Command::ReadFlash, U32s({0, 8192}));
    sim->Stop();  // returns once serving has ended, a read of the host's requests or not
    EXPECT_FALSE(sim->Running());
}

// Faults.

TEST_F(SimulatorTest, NoiseBeforeRepliesIsSkippedByTheDecoder) {
    DeviceOptions options;
    options.faults.noiseEvery = 1;
    options.faults.noiseLength = 40;
    Boot(options);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(StatusOf(Command::BootVersion), 0);
    // 6 × 40 = 240 noise bytes were sent, the Connect reply's included; the check allows 12 of
    // them not to count as skipped.
    EXPECT_GE(host.Decoder().Stats().skippedBytes, 6u * 40u - 12u);
}

TEST_F(SimulatorTest, ADroppedByteLosesThatReplyAndTheRetryIsAnswered) {
    DeviceOptions options;
    options.faults.dropEvery = 2;
    Boot(options);  // reply 1: Connect
    uint8_t seq = host.SendRequest(Command::ReadFlash, U32s({0, 64}));  // reply 2 loses a byte
    // The damaged reply never arrives whole, so the 300 ms wait times out.
    EXPECT_FALSE(host.Await(seq, 300));
    // Resend keeps the same sequence number, which is then awaited again.
    host.Resend(seq, Command::ReadFlash, U32s({0, 64}));
    auto reply = host.Await(seq);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload.size(), 64u);
}

TEST_F(SimulatorTest, AStalledRequestIsAnsweredLate) {
    DeviceOptions options;
    options.faults.stallAtFrame = 2;
    // Frame 2 is the first request after Connect; its reply is held for 400 ms.
    options.faults.stallMs = 400;
    Boot(options);
    uint8_t seq = host.SendRequest(Command::BootVersion);
    EXPECT_FALSE(host.Await(seq, 200));
    EXPECT_TRUE(host.Await(seq, 1000));
}

TEST_F(SimulatorTest, ARefusedRequestFailsAndChangesNothing) {
    DeviceOptions options;
    options.faults.refuseCommand = static_cast<int>(Command::WriteFlash);
    options.faults.refuseOccurrence = 2;
    Boot(options);
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0x1000, {0x00})), 0);
    // Only the second WriteFlash is refused, with status 1, so byte 0x1001 stays 0xFF.
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0x1001, {0x00})), 1);
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0x1002, {0x00})), 0);
    EXPECT_EQ(sim->ReadFlash(0x1000, 3), (std::vector<uint8_t>{0x00, 0xFF, 0x00}));
    auto writes = sim->Operations(OpKind::WriteFlash);
    ASSERT_EQ(writes.size(), 3u);
    // The refused write is still logged, with a note saying it was refused.
    EXPECT_NE(writes[1].note.find("refused"), std::string::npos);
}

TEST_F(SimulatorTest, AFailingCheckAnswersAWrongCrc) {
    DeviceOptions options;
    options.faults.failCheckAt = 2;
    Boot(options);
    // The range was never written, so the correct CRC is that of 0x1000 bytes of 0xFF.
    const uint32_t good = CRC32_CALC(std::vector<uint8_t>(0x1000, 0xFF).data(), 0x1000);
    std::vector<uint32_t> crcs;
    for (int i = 0; i < 3; ++i) {
        auto reply = host.Call(Command::FlashCrc, U32s({0x1000, 0x1000}));
        ASSERT_TRUE(reply);
        crcs.push_back(wire::PayloadReader(reply->payload).U32());
    }
    EXPECT_EQ(crcs[0], good);
    EXPECT_NE(crcs[1], good);
    EXPECT_EQ(crcs[2], good);
    auto checks = sim->Operations(OpKind::CheckFlash);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_NE(checks[1].note.find("fault"), std::string::npos);
    // The log keeps, in its source field, the wrong CRC that was sent.
    EXPECT_EQ(checks[1].source, crcs[1]);
}

TEST_F(SimulatorTest, TheLineIsCutAfterNFrames) {
    DeviceOptions options;
    options.faults.cutAfterFrames = 3;
    Boot(options);  // 1: Connect
    unsigned number = sim->ComNumber();
    EXPECT_EQ(StatusOf(Command::BootVersion), 0);  // 2
    EXPECT_EQ(StatusOf(Command::BootVersion), 0);  // 3, then the line goes
    // LineGone waits up to 1 s for the device's side of the line to disappear.
    EXPECT_TRUE(host.LineGone(1000));
    EXPECT_TRUE(sim->LinkCut());
    EXPECT_FALSE(sim->Running());
    // A cut line also removes the COM registration.
    EXPECT_FALSE(plat::ComDevicePath(number).has_value());
}

TEST_F(SimulatorTest, AStateQueryIsAnsweredWhileACheckWaitsForTheFlash) {
    Boot();
    ASSERT_EQ(StatusOf(Command::EraseFlash, U32s({0x40000, 0x40000})), 0);  // four blocks, 0.6 s of work
    const uint8_t check = host.SendRequest(Command::FlashCrc, U32s({0x40000, 0x40000}));
    // The RequestState payload is the check's sequence number.
    const uint8_t query = host.SendRequest(Command::RequestState, {check});
    auto first = host.NextReply(kEventMs);
    auto second = host.NextReply(kEventMs);
    ASSERT_TRUE(first && second);
    // The query overtakes the held check and is answered first.
    EXPECT_EQ(first->sequence, query);
    ASSERT_EQ(first->payload.size(), wire::kRequestStateSize);
    EXPECT_EQ(first->payload[0], 1) << "the check is held";
    EXPECT_EQ(second->sequence, check);
    EXPECT_EQ(second->status, 0);
}

TEST_F(SimulatorTest, ACutDeviceStartsAgainWithWhatItHadWritten) {
    DeviceOptions options;
    // A fixed COM number lets the restarted device be found on the same port.
    options.comNumber = 212;
    options.flashFile = testsupport::InTest("flash.bin");
    options.faults.cutAfterFrames = 3;
    Boot(options);  // 1: Connect
    std::vector<uint8_t> data = Pattern(0x1000, 5);
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0x20000, data)), 0);  // 2
    // 3, then the cut: as on a pulled cable, the reply still held for the flash is lost, not
    // what was written.
    host.SendRequest(Command::WriteFlash, WriteRequest(0x21000, data));
    EXPECT_TRUE(host.LineGone(1000));
    host.Close();
    sim->Stop();

    // The restart runs without faults but keeps the same file and COM number.
    options.faults = {};
    sim = std::make_unique<DeviceSimulator>(options);
    ASSERT_EQ(sim->Start(), "");
    EXPECT_EQ(sim->ComNumber(), 212u);
    ASSERT_TRUE(host.Open(212));
    EXPECT_EQ(host.Connect(), 0);
    auto read = host.Call(Command::ReadFlash, U32s({0x21000, 0x1000}));
    ASSERT_TRUE(read);
    // The third write's data is in the file, although its reply was lost with the line.
    EXPECT_EQ(read->payload, data);
}

TEST_F(SimulatorTest, FaultsCanChangeWhileRunning) {
    Boot();
    FaultOptions faults;
    faults.refuseCommand = static_cast<int>(Command::EraseFlash);
    sim->SetFaults(faults);
    // While the fault is set, the erase is refused with status 1; after clearing, the same erase
    // succeeds.
    EXPECT_EQ(StatusOf(Command::EraseFlash, U32s({0, 0x1000})), 1);
    sim->SetFaults({});
    EXPECT_EQ(StatusOf(Command::EraseFlash, U32s({0, 0x1000})), 0);
}

// Pacing.

TEST_F(SimulatorTest, PacedRepliesTakeTheirLineTime) {
    DeviceOptions options;
    options.pacing = true;
    options.turnaroundMicros = 2000;
    Boot(options);
    // 8192 data bytes and 13 of frame, 10 bits each, at 115200: 712 ms; the request 21 bytes.
    auto start = Clock::now();
    auto reply = host.Call(Command::ReadFlash, U32s({0, 8192}), 3000);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_TRUE(reply);
    // The least time allowed is the line time of the reply and request bytes plus the 2 ms
    // turnaround, 2000 µs.
    EXPECT_GE(took, static_cast<long>(wire::LineTimeMs(8192 + 13 + 21, 115200) + 2));
}

// Same fixture, named apart for the tests that give flash work a duration.
class SimulatorFlashTime : public SimulatorTest {};

TEST_F(SimulatorFlashTime, AWriteIsAnsweredOnceProgrammedAndDataPastTheBufferIsRefused) {
    DeviceOptions o;
    o.flashFile.clear();
    o.flashTimings.pageProgramMicros = 20000;  // the flash falls far behind the line
    o.receiveBuffer = wire::kMaxData;          // one frame of data
    Boot(o);
    ASSERT_EQ(StatusOf(Command::EraseFlash, U32s({0, 0x10000})), 0);
    const std::vector<uint8_t> data = Pattern(wire::kMaxData, 3);
    const uint8_t first = host.SendRequest(Command::WriteFlash, WriteRequest(0, data));
    // The second write arrives while the first's data still fills the one-frame buffer.
    const uint8_t second = host.SendRequest(Command::WriteFlash, WriteRequest(wire::kMaxData, data));
    // The refusal leaves at once, ahead of the reply that waits for the pages.
    auto refused = host.Await(second, 10000);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, St(Status::Failed));
    auto written = host.Await(first, 10000);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 0);
    // Only the first write reached the flash; the refused one left its range at 0xFF.
    EXPECT_EQ(sim->ReadFlash(0, wire::kMaxData), data);
    EXPECT_EQ(sim->ReadFlash(wire::kMaxData, 1)[0], 0xFF);
}

TEST_F(SimulatorFlashTime, ACheckSeesTheFlashOnceItsQueuedWorkIsDone) {
    DeviceOptions o;
    o.flashFile.clear();
    o.flashTimings.pageProgramMicros = 2000;
    Boot(o);
    // The erase sets the range to 0xFF, so the CRC depends only on the two writes.
    ASSERT_EQ(StatusOf(Command::EraseFlash, U32s({0, 0x10000})), 0);
    const std::vector<uint8_t> data = Pattern(wire::kMaxData, 9);
    // Both writes and the check go out at once: the check is answered last, with the new bytes.
    const uint8_t a = host.SendRequest(Command::WriteFlash, WriteRequest(0, data));
    const uint8_t b = host.SendRequest(Command::WriteFlash, WriteRequest(wire::kMaxData, data));
    // The check covers both writes' ranges: 2 × kMaxData bytes from address 0.
    const uint8_t check = host.SendRequest(Command::FlashCrc, U32s({0, 2 * wire::kMaxData}));
    for (uint8_t seq : {a, b}) {
        auto reply = host.Await(seq, 10000);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 0);
    }
    auto crc = host.Await(check, 10000);
    ASSERT_TRUE(crc);
    ASSERT_EQ(crc->status, 0);
    std::vector<uint8_t> both = data;
    both.insert(both.end(), data.begin(), data.end());
    EXPECT_EQ(wire::PayloadReader(crc->payload).U32(), CRC32_CALC(both.data(), static_cast<uint32_t>(both.size())));
}

TEST_F(SimulatorTest, AChipResetAtAWriteLeavesItUnansweredAndTheBootLoaderWaitingAt115200) {
    DeviceOptions o;
    o.flashFile.clear();
    // The chip resets on the write at 0x1000.
    o.faults.resetAtWrite = 0x1000;
    Boot(o);
    // Raising the rate first shows that the reset brings it back to 115200.
    ASSERT_EQ(StatusOf(Command::SetBaud, U32s({921600})), 0);
    ASSERT_TRUE(host.Port().Drain());
    ASSERT_TRUE(host.Port().SetBaudRate(921600));
    ASSERT_EQ(StatusOf(Command::BaudConfirm, U32s({921600})), 0);
    ASSERT_EQ(StatusOf(Command::EraseFlash, U32s({0, 0x2000})), 0);
    // The write at 0 is not affected and is answered normally.
    ASSERT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0, Pattern(256, 1))), 0);
    // The write at 0x1000 gets no reply within 300 ms, so StatusOf gives -1.
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0x1000, Pattern(256, 2)), 300), -1);
    EXPECT_TRUE(BaudBecomes(*sim, 115200, kEventMs));
    ASSERT_TRUE(host.Port().SetBaudRate(115200));
    host.Port().Purge();
    host.Decoder().Clear();
    // After the reset the device needs Connect again.
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0x1000, Pattern(256, 2))), St(Status::NotConnected));
    ASSERT_EQ(host.Connect(), 0);
    // Once only: the chip that came back writes.
    EXPECT_EQ(StatusOf(Command::WriteFlash, WriteRequest(0x1000, Pattern(256, 2))), 0);
    // Only one reset is logged for the whole test.
    EXPECT_EQ(sim->Operations(OpKind::Reset).size(), 1u);
}

}  // namespace
}  // namespace devsim
