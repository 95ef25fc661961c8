/*
 * Tests a LinkedDevice, an in-process simulated device, through a WireHost while the platform runs
 * on virtual time. Each test calls Boot, which starts the device, opens its COM number through the
 * host and connects. Timed reads the platform clock around a host call, so expectations about
 * queued erases, held writes and stalls are checked in platform milliseconds. Faults are set
 * either in DeviceOptions before Boot or with SetFaults afterwards.
 */
#include "devsim/linkeddevice.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/comports.h"
#include "platform/devicelink.h"
#include "platform/serialport.h"
#include "tests/devsim/wirehost.h"
#include "tolvane/wire/payload.h"

namespace devsim {
namespace {

using devsimtest::U32s;
using devsimtest::WireHost;
using wire::Command;

class LinkedDeviceTest : public testing::Test {
protected:
    // Virtual time is switched on before any device exists, so every wait a test makes runs on
    // that clock.
    void SetUp() override { plat::UseVirtualTime(5000); }
    // Closes the host's link first, then stops the device, and only after that returns the
    // platform to real time.
    void TearDown() override {
        host.Close();
        if (sim) sim->Stop();
        plat::UseRealTime();
    }
    // A failed ASSERT here returns from Boot only, so the calling test keeps running without a
    // connected device.
    void Boot(DeviceOptions options = {}) {
        sim = std::make_unique<LinkedDevice>(std::move(options));
        // Start gives an empty string on success and an error text otherwise, as the "COM321 is in
        // use" case below shows.
        ASSERT_EQ(sim->Start(), "");
        ASSERT_TRUE(host.Open(sim->ComNumber()));
        ASSERT_EQ(host.Connect(), 0);
    }
    // Milliseconds of the platform clock that fn takes.
    template <typename Fn>
    uint32_t Timed(Fn fn) {
        // Unsigned subtraction still gives the right elapsed milliseconds if the 32-bit clock
        // wraps between the two reads.
        const uint32_t start = plat::TimeGetTime();
        fn();
        return plat::TimeGetTime() - start;
    }

    std::unique_ptr<LinkedDevice> sim;
    WireHost host;
};

// A WriteFlash payload: the 32-bit address, then size bytes of fill.
std::vector<uint8_t> WriteRequest(uint32_t address, size_t size, uint8_t fill) {
    std::vector<uint8_t> data(size, fill);
    return wire::PayloadWriter().U32(address).Bytes(data.data(), data.size()).Take();
}

// Registers under its own number with the friendly name "description (COMn)", admits one opener at
// a time, and refuses a second device on the same number.
TEST_F(LinkedDeviceTest, IsListedAndOpenedByItsNumberOneOpenerAtATime) {
    DeviceOptions o;
    o.comNumber = 321;
    o.description = "Bench device";
    Boot(o);
    EXPECT_EQ(sim->ComNumber(), 321u);
    bool listed = false;
    for (const plat::ComPortInfo& port : plat::EnumerateComPorts())
        if (port.number == 321) listed = port.friendlyName == "Bench device (COM321)";
    EXPECT_TRUE(listed);
    int result = -1;
    // The host already holds the link from Boot, so a second open gets null and
    // kSerialAccessDenied.
    EXPECT_EQ(plat::OpenComLink(321, 115200, &result), nullptr);
    EXPECT_EQ(result, plat::kSerialAccessDenied);
    LinkedDevice other(o);
    EXPECT_EQ(other.Start(), "COM321 is in use");

    // Host and device are both let go before checking that the number's link factory is gone.
    host.Close();
    sim->Stop();
    EXPECT_FALSE(plat::LinkFactoryRegistered(321));
    auto gone = plat::OpenComLink(321, 115200, &result);
    EXPECT_NE(result, plat::kSerialOk);
}

TEST_F(LinkedDeviceTest, AnEraseIsAnsweredOnceQueuedAndTheWriteOnceProgrammed) {
    Boot();
    uint32_t erase = Timed([&] {
        // 0x80000 bytes from 0x40000 are eight 0x10000 blocks.
        auto reply = host.Call(Command::EraseFlash, U32s({0x40000, 0x80000}));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 0);
    });
    EXPECT_LT(erase, 50u);  // not the 1.2 s the eight blocks take
    // A page into the first block waits for that block only; the check waits for the rest.
    uint32_t write = Timed([&] {
        auto reply = host.Call(Command::WriteFlash, WriteRequest(0x40000, 256, 0x5A));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 0);
    });
    // The write into the first block waits for that block's 150 ms, but not for a second block.
    EXPECT_GE(write + erase, 150u);
    EXPECT_LT(write + erase, 2 * 150u);
    uint32_t check = Timed([&] {
        // The longer timeout covers the remaining seven blocks, which the CRC check has to wait
        // for.
        auto reply = host.Call(Command::FlashCrc, U32s({0x40000, 0x80000}), 5000);
        ASSERT_TRUE(reply);
    });
    EXPECT_GE(erase + write + check, 8 * 150u);
    // The first byte carries the 0x5A fill; 0x40100 lies just past the 256-byte page, so it still
    // reads as erased 0xFF.
    EXPECT_EQ(sim->ReadFlash(0x40000, 1)[0], 0x5A);
    EXPECT_EQ(sim->ReadFlash(0x40100, 1)[0], 0xFF);
}

// The fields in the order the RequestState reply carries them.
struct State {
    bool held;
    bool connected;
    uint32_t ms;
};

// The device's answer to a state query about seq.
std::optional<State> AskState(WireHost& host, uint8_t seq) {
    // The payload is the single sequence byte being asked about.
    auto reply = host.Call(Command::RequestState, {seq});
    if (!reply || reply->status != 0) return std::nullopt;
    wire::PayloadReader in(reply->payload);
    // A braced initializer evaluates left to right, so the two flags and the 32-bit value are read
    // in wire order.
    State state {in.U8() != 0, in.U8() != 0, in.U32()};
    // A reply with bytes left over counts as no answer.
    if (!in.Done()) return std::nullopt;
    return state;
}

TEST_F(LinkedDeviceTest, TheStateQueryIsAnsweredAtOnceAndTellsAHeldReplyFromAnAnsweredOne) {
    Boot();
    ASSERT_EQ(host.Call(Command::EraseFlash, U32s({0x40000, 0x80000}))->status, 0);  // eight blocks, 1.2 s
    // 0xB0000 is 0x40000 plus seven blocks, so this write waits for the whole erase and its reply
    // is held.
    const uint8_t write = host.SendRequest(Command::WriteFlash, WriteRequest(0xB0000, 256, 0x5A));  // the last block
    std::optional<State> state;
    const uint32_t asked = Timed([&] { state = AskState(host, write); });
    ASSERT_TRUE(state);
    EXPECT_LT(asked, 50u);  // not after the erase
    EXPECT_TRUE(state->held);
    EXPECT_TRUE(state->connected);
    EXPECT_GT(state->ms, 1000u);
    // The value must lie between 1000 and 1300 while the reply still waits behind the 1.2 s erase.
    EXPECT_LE(state->ms, 1300u);
    ASSERT_TRUE(host.Await(write, 5000));
    state = AskState(host, write);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->held);
    // seq_ has only reached a handful of requests, so 200 names no request and the device reports
    // nothing held for it.
    state = AskState(host, 200);  // never sent
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->held);
}

TEST_F(LinkedDeviceTest, RepliesThatWaitForTheFlashLeaveInRequestOrder) {
    Boot();
    // The block of the first write is erased last, the second's first.
    ASSERT_EQ(host.Call(Command::EraseFlash, U32s({0x70000, 0x10000}))->status, 0);
    ASSERT_EQ(host.Call(Command::EraseFlash, U32s({0x20000, 0x10000}))->status, 0);
    const uint8_t first = host.SendRequest(Command::WriteFlash, WriteRequest(0x20000, 256, 0x11));
    // The 0x70000 block is erased first, so this page could be programmed first; its reply must
    // still leave after the first write's.
    const uint8_t second = host.SendRequest(Command::WriteFlash, WriteRequest(0x70000, 256, 0x22));
    auto a = host.NextReply(5000);
    auto b = host.NextReply(5000);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->sequence, first);
    EXPECT_EQ(b->sequence, second);
}

TEST_F(LinkedDeviceTest, AResetDeviceSaysItIsNotConnected) {
    DeviceOptions o;
    // Frame 1 is the Connect from Boot, so the reset hits the next request.
    o.faults.resetAtFrame = 2;
    Boot(o);
    host.SendRequest(Command::BootVersion);  // 2: the chip resets instead
    // The query still gets an answer after the reset, with its connected flag cleared.
    std::optional<State> state = AskState(host, 0);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->connected);
}

TEST_F(LinkedDeviceTest, ALongStallCostsPlatformTimeOnly) {
    DeviceOptions o;
    o.faults.stallAtFrame = 2;
    o.faults.stallMs = 10000;
    Boot(o);
    // The 20 s timeout outlasts the 10 s stall; on virtual time the wait passes on the platform
    // clock only.
    const uint32_t took = Timed([&] { EXPECT_TRUE(host.Call(Command::BootVersion, {}, 20000)); });
    EXPECT_GE(took, 10000u);
    EXPECT_LT(took, 10500u);
}

TEST_F(LinkedDeviceTest, DataBeyondTheReceiveBufferIsRefused) {
    DeviceOptions o;
    // At 5 ms a page, programming falls behind the incoming data, so received data piles up in the
    // device's buffer.
    o.flashTimings.pageProgramMicros = 5000;  // the flash falls behind the line
    Boot(o);
    ASSERT_TRUE(host.Call(Command::EraseFlash, U32s({0, 0x80000})));
    // Five whole frames at once: four fill the 64 KiB, the fifth finds no room.
    std::vector<uint8_t> sequences;
    for (uint32_t i = 0; i < 5; ++i)
        sequences.push_back(host.SendRequest(Command::WriteFlash, WriteRequest(i * wire::kMaxData, wire::kMaxData, 0)));
    // The refusal comes at once, the others once their data is programmed.
    auto refused = host.Await(sequences.back(), 30000);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, static_cast<uint8_t>(wire::Status::Failed));
    for (size_t i = 0; i + 1 < sequences.size(); ++i) {
        auto reply = host.Await(sequences[i], 30000);
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->status, 0) << i;
    }
}

TEST_F(LinkedDeviceTest, BytesAtAnotherRateAreGarbage) {
    DeviceOptions o;
    o.pacing = true;
    Boot(o);
    // Pacing makes the device read bytes sent at another rate as garbage, so no reply arrives
    // within 500 ms.
    ASSERT_TRUE(host.Port().SetBaudRate(921600));
    EXPECT_FALSE(host.Call(Command::BootVersion, {}, 500));
    ASSERT_TRUE(host.Port().SetBaudRate(115200));
    // Purging the port and clearing the decoder keeps leftovers of the garbled exchange out of the
    // next reply.
    host.Port().Purge();
    host.Decoder().Clear();
    EXPECT_TRUE(host.Call(Command::BootVersion, {}, 2000));
}

TEST_F(LinkedDeviceTest, AConfirmedRateOutlastsTheWindowAndAnUnconfirmedOneGoesBack) {
    Boot();
    ASSERT_EQ(host.Call(Command::SetBaud, U32s({921600}))->status, 0);
    // The host changes its own rate only after its link reports the SetBaud exchange drained.
    ASSERT_TRUE(host.Port().Drain());
    ASSERT_TRUE(host.Port().SetBaudRate(921600));
    ASSERT_EQ(host.Call(Command::BaudConfirm, U32s({921600}))->status, 0);
    plat::Sleep(wire::kBaudConfirmWindowMs + 200);
    ASSERT_TRUE(host.Call(Command::BootVersion));
    EXPECT_EQ(sim->Baud(), 921600u);

    ASSERT_EQ(host.Call(Command::SetBaud, U32s({3000000}))->status, 0);
    EXPECT_EQ(sim->Baud(), 3000000u);
    // Without a BaudConfirm within the window, the device goes back to 921600, the last confirmed
    // rate.
    plat::Sleep(wire::kBaudConfirmWindowMs + 200);  // no confirmation comes
    ASSERT_TRUE(host.Call(Command::BootVersion));   // still at 921600 on the host's side
    EXPECT_EQ(sim->Baud(), 921600u);
}

TEST_F(LinkedDeviceTest, AChipResetAtTheNthRequestDropsTheWritesItHeldAndWaitsForConnect) {
    DeviceOptions o;
    // Slow programming keeps the first write's reply held when the reset arrives.
    o.flashTimings.pageProgramMicros = 5000;
    Boot(o);
    FaultOptions reset;
    reset.resetAtFrame = 3;  // the erase, one write, then the reset
    sim->SetFaults(reset);
    ASSERT_TRUE(host.Call(Command::EraseFlash, U32s({0, 0x10000})));
    const uint8_t held = host.SendRequest(Command::WriteFlash, WriteRequest(0, wire::kMaxData, 0x11));
    const uint8_t lost = host.SendRequest(Command::WriteFlash, WriteRequest(wire::kMaxData, wire::kMaxData, 0x22));
    EXPECT_FALSE(host.Await(lost, 5000));
    EXPECT_FALSE(host.Await(held, 5000)) << "the reply it held went with the reset";
    EXPECT_FALSE(sim->Connected());
    EXPECT_EQ(sim->Baud(), 115200u);
    // Until a new Connect, every request gets NotConnected.
    EXPECT_EQ(host.Call(Command::BootVersion)->status, static_cast<uint8_t>(wire::Status::NotConnected));
    ASSERT_EQ(host.Connect(), 0);
    // The write that was lost is sent again after reconnecting and now succeeds.
    EXPECT_EQ(host.Call(Command::WriteFlash, WriteRequest(wire::kMaxData, wire::kMaxData, 0x22))->status, 0);
    EXPECT_EQ(sim->Operations(OpKind::Reset).size(), 1u);
}

}  // namespace
}  // namespace devsim
