// The boot-loader object against a device whose replies a test scripts: replies too long for the
// caller's buffer, too short, or of the wrong size must never be taken as data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/devicelink.h"
#include "platform/serialport.h"
#include "tests/tolvane/devicefixture.h"
#include "tolvane/wire/commands.h"
#include "tolvane/wire/decoder.h"
#include "tolvane/wire/frame.h"

namespace tolvanetest {
namespace {

using wire::Command;

constexpr unsigned kCom = 201;

// Answers every request with the reply scripted for its command (status Ok, empty payload when
// none is), on an in-memory link under kCom, in platform time. State queries are answered at
// once: a reply still to come is held.
class ScriptedDevice {
public:
    ScriptedDevice() : registration_(kCom, "Scripted device", [this](uint32_t baud, int* result) {
        *result = plat::kSerialOk;
        return std::make_unique<Link>(*this, baud);
    }) {
        EXPECT_TRUE(registration_.Registered());
    }
    void Script(Command command, std::vector<uint8_t> payload, uint8_t status = 0) {
        replies_[static_cast<uint8_t>(command)] = {status, std::move(payload)};
    }
    // Replies to command come delayMs late.
    void Delay(Command command, uint32_t delayMs) { delays_[static_cast<uint8_t>(command)] = delayMs; }
    int Requests(Command command) const { return count_[static_cast<uint8_t>(command)]; }
    // From now on the device never stops sending: garbage and whole frames of no request.
    void Babble() { babble_ = true; }
    // The next reply to command comes after a frame of the same command and sequence number but
    // another session, carrying payload: the late answer to an earlier opener's request.
    void StaleBefore(Command command, std::vector<uint8_t> payload) { stale_[static_cast<uint8_t>(command)] = std::move(payload); }
    // The sessions of the Connect requests, in order.
    const std::vector<uint16_t>& ConnectSessions() const { return sessions_; }

private:
    struct Pending {
        uint32_t due;
        std::vector<uint8_t> bytes;
        uint8_t sequence = 0;
    };

    class Link final : public plat::DeviceLink {
    public:
        Link(ScriptedDevice& device, uint32_t baud) : device_(device), baud_(baud) {}
        size_t Write(const uint8_t* data, size_t size, uint32_t) override {
            device_.Take(data, size);
            return size;
        }
        long Read(uint8_t* data, size_t size, uint32_t timeoutMs) override { return device_.Give(data, size, timeoutMs); }
        bool SetBaudRate(uint32_t baud) override {
            baud_ = baud;
            return true;
        }
        uint32_t BaudRate() const override { return baud_; }
        bool Drain() override { return true; }
        void Purge() override {}
        bool Gone() const override { return false; }
        unsigned Capabilities() const override { return plat::kLinkVirtualTime; }

    private:
        ScriptedDevice& device_;
        uint32_t baud_;
    };

    void Take(const uint8_t* data, size_t size) {
        decoder_.Feed(data, size);
        wire::Frame request;
        while (decoder_.Next(request) == wire::DecodeResult::Frame) {
            ++count_[request.command & 0x7F];
            if (request.command == static_cast<uint8_t>(Command::RequestState)) {
                AnswerState(request);
                continue;
            }
            if (request.command == static_cast<uint8_t>(Command::Connect)) sessions_.push_back(request.session);
            const auto& reply = replies_[request.command];
            std::vector<uint8_t> out;
            if (auto stale = stale_.find(request.command); stale != stale_.end()) {
                wire::Frame old = wire::ReplyTo(request, 0);
                old.session = static_cast<uint16_t>(request.session - 1);
                wire::AppendFrame(out, old, stale->second.data(), stale->second.size());
                stale_.erase(stale);
            }
            wire::AppendFrame(out, wire::ReplyTo(request, reply.first), reply.second.data(), reply.second.size());
            pending_.push_back({plat::TimeGetTime() + delays_[request.command], std::move(out), request.sequence});
        }
    }

    void AnswerState(const wire::Frame& query) {
        const uint32_t now = plat::TimeGetTime();
        auto held = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
            return !query.payload.empty() && p.sequence == query.payload[0];
        });
        const uint32_t ms = held == pending_.end() ? 0 : held->due - now;
        const uint8_t state[] = {held != pending_.end(), 1, static_cast<uint8_t>(ms), static_cast<uint8_t>(ms >> 8),
                                 static_cast<uint8_t>(ms >> 16), static_cast<uint8_t>(ms >> 24)};
        std::vector<uint8_t> out;
        wire::AppendFrame(out, wire::ReplyTo(query, 0), state, sizeof state);
        pending_.push_back({now, std::move(out)});
    }

    long Give(uint8_t* data, size_t size, uint32_t timeoutMs) {
        if (babble_) return Babble(data, size);
        const uint32_t now = plat::TimeGetTime();
        auto next = std::min_element(pending_.begin(), pending_.end(),
                                     [](const Pending& a, const Pending& b) { return a.due < b.due; });
        const int32_t wait = next == pending_.end() ? INT32_MAX : static_cast<int32_t>(next->due - now);
        if (wait > 0 && static_cast<uint32_t>(wait) > timeoutMs) {
            plat::Sleep(timeoutMs);
            return 0;
        }
        if (wait > 0) plat::Sleep(static_cast<uint32_t>(wait));
        const size_t n = std::min(size, next->bytes.size());
        std::copy(next->bytes.begin(), next->bytes.begin() + static_cast<std::ptrdiff_t>(n), data);
        next->bytes.erase(next->bytes.begin(), next->bytes.begin() + static_cast<std::ptrdiff_t>(n));
        if (next->bytes.empty()) pending_.erase(next);
        return static_cast<long>(n);
    }

    long Babble(uint8_t* data, size_t size) {
        std::vector<uint8_t> out(512);
        for (auto& b : out) b = static_cast<uint8_t>(noise_ = noise_ * 1103515245u + 12345u);
        const uint8_t none[4] = {1, 2, 3, 4};
        for (int i = 0; i < 4; ++i)
            wire::AppendFrame(out, wire::FrameHeader {0x80 | static_cast<uint8_t>(Command::Test), 0, static_cast<uint8_t>(i), 0},
                              none, sizeof none);
        plat::Sleep(1);  // a millisecond of line
        const size_t n = std::min(size, out.size());
        std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), data);
        return static_cast<long>(n);
    }

    plat::ScopedComLink registration_;
    wire::Decoder decoder_;
    std::vector<Pending> pending_;
    bool babble_ = false;
    uint32_t noise_ = 1;
    std::map<uint8_t, std::pair<uint8_t, std::vector<uint8_t>>> replies_;
    std::map<uint8_t, uint32_t> delays_;
    std::map<uint8_t, std::vector<uint8_t>> stale_;
    std::vector<uint16_t> sessions_;
    int count_[128] = {};
};

class ScriptedTest : public VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        device.Script(Command::Connect, {1, 0, 0, 0x40});
        Capture(fbt, seen);
        ASSERT_EQ(fbt.FBT_OpenPort(kCom, 115200), 0);
        ASSERT_EQ(fbt.FBT_CheckConnect(), 0);
    }
    ScriptedDevice device;
    CPtlFbt fbt;
    Captured seen;
};

TEST_F(ScriptedTest, ALongFlashIdIsCutToTheCallersThirtyTwoBytes) {
    std::vector<uint8_t> id(64);
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(i + 1);
    device.Script(Command::FlashId, id);
    unsigned char out[48];
    std::memset(out, 0xEE, sizeof out);
    unsigned int length = 0;
    ASSERT_EQ(fbt.FBT_GetFlashID(out, &length), 0);
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(0, std::memcmp(out, id.data(), 32));
    for (size_t i = 32; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

// Replies whose size does not fit the call fail it and leave the caller's buffer as it was.
struct BadSize {
    const char* name;
    Command command;
    size_t replyBytes;
    int (*call)(CPtlFbt&, unsigned char*);
};

const BadSize kBadSizes[] = {
    {"boot version of 3 bytes", Command::BootVersion, 3,
     [](CPtlFbt& f, unsigned char* b) { return f.FBT_GetBootVersion(b); }},
    {"boot version of 33 bytes", Command::BootVersion, 33,
     [](CPtlFbt& f, unsigned char* b) { return f.FBT_GetBootVersion(b); }},
    {"registers of 47 bytes", Command::ReadRegs, 47,
     [](CPtlFbt& f, unsigned char* b) { return f.FBT_ReadRegs(0x7CF0, 12, b); }},
    {"registers of 52 bytes", Command::ReadRegs, 52,
     [](CPtlFbt& f, unsigned char* b) { return f.FBT_ReadRegsV2(0x7CF0, 12, b); }},
    {"protect record of 80 bytes", Command::ProtectInfo, 80,
     [](CPtlFbt& f, unsigned char* b) { return f.FBT_GetProtectInfo(b); }},
    {"protect record of 82 bytes", Command::ProtectInfo, 82,
     [](CPtlFbt& f, unsigned char* b) { return f.FBT_GetProtectInfo(b); }},
    {"flash id of 2 bytes", Command::FlashId, 2,
     [](CPtlFbt& f, unsigned char* b) { return f.FBT_GetFlashID(b, nullptr); }},
    {"key of 7 bytes for 6", Command::ReadKey, 7,
     [](CPtlFbt& f, unsigned char* b) { return f.FBT_ReadKey(2, 6, b); }},
    {"flash select of 2 bytes", Command::GetFlashSel, 2,
     [](CPtlFbt& f, unsigned char* b) { return f.FBT_GetFlashSel(b); }},
    {"a read of 100 bytes for 99", Command::ReadFlash, 100,
     [](CPtlFbt& f, unsigned char* b) { return f.FBT_ReadFlash(0, b, 99); }},
    {"a crc of 5 bytes", Command::FlashCrc, 5,
     [](CPtlFbt& f, unsigned char*) { return f.FBT_FlashCheck(0, 16, 0); }},
};

TEST_F(ScriptedTest, RepliesOfTheWrongSizeAreNeverTakenAsData) {
    for (const BadSize& c : kBadSizes) {
        device.Script(c.command, std::vector<uint8_t>(c.replyBytes, 0x42));
        unsigned char buffer[256];
        std::memset(buffer, 0xEE, sizeof buffer);
        seen.texts.clear();
        EXPECT_EQ(c.call(fbt, buffer), 1) << c.name;
        EXPECT_EQ(buffer[0], 0xEE) << c.name;
        EXPECT_FALSE(seen.texts.empty()) << c.name;
    }
    EXPECT_TRUE(seen.errors.empty());  // a wrong answer is not a lost link
}

TEST_F(ScriptedTest, ARefusalWithItsReasonReachesTheInfoRoutine) {
    const char why[] = "erase of 0x800 not 4 KiB aligned";
    device.Script(Command::EraseFlash, std::vector<uint8_t>(why, why + sizeof why - 1),
                  static_cast<uint8_t>(wire::Status::EraseRefused));
    EXPECT_EQ(fbt.FBT_EraseFlash(0x800, 0x1000), 1);
    EXPECT_TRUE(seen.HasText("erase flash refused: erase refused (erase of 0x800 not 4 KiB aligned)")) << seen.AllTexts();
    EXPECT_EQ(device.Requests(Command::EraseFlash), 1);  // a refusal is not retried
}

TEST_F(ScriptedTest, ADeviceThatNeverStopsSendingCannotHoldACallOpen) {
    device.Babble();
    const uint32_t start = plat::TimeGetTime();
    unsigned char version[32];
    EXPECT_EQ(fbt.FBT_GetBootVersion(version), 1);
    EXPECT_LT(ElapsedMs(start), 5000);
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_EQ(seen.errors[0].first, TOLVANE_ERROR_NO_REPLY);
}

TEST_F(ScriptedTest, ALateReplyToAnEarlierSessionIsNotTaken) {
    // The earlier opener read 16 bytes where this one reads 32, and got another flash id.
    device.Script(Command::FlashId, {0xEF, 0x40, 0x16, 0x00, 1, 2, 3, 4});
    device.StaleBefore(Command::FlashId, {0xC8, 0x40, 0x15, 0x00, 9, 9, 9, 9});
    unsigned char id[32] = {};
    unsigned int length = 0;
    ASSERT_EQ(fbt.FBT_GetFlashID(id, &length), 0) << seen.AllTexts();
    EXPECT_EQ(id[0], 0xEF);
    EXPECT_EQ(id[4], 1);
    EXPECT_EQ(device.Requests(Command::FlashId), 1);
}

TEST_F(ScriptedTest, EveryOpenIsANewSession) {
    for (int again = 0; again < 3; ++again) {
        fbt.FBT_ClosePort();
        ASSERT_EQ(fbt.FBT_OpenPort(kCom, 115200), 0);
        ASSERT_EQ(fbt.FBT_CheckConnect(), 0);
    }
    std::vector<uint16_t> sessions = device.ConnectSessions();
    ASSERT_EQ(sessions.size(), 4u);
    std::sort(sessions.begin(), sessions.end());
    EXPECT_EQ(std::adjacent_find(sessions.begin(), sessions.end()), sessions.end());
    EXPECT_EQ(std::count(sessions.begin(), sessions.end(), 0), 0);
}

TEST_F(ScriptedTest, TheWaitForAReplyScalesWithTheWork) {
    // A slow device: 1.2 s is in time for an erase of 512 KiB; 2 s is not for a register read,
    // which gives up after its retries instead of waiting as long as an erase may.
    device.Delay(Command::EraseFlash, 1200);
    device.Delay(Command::ReadRegs, 2000);
    device.Script(Command::ReadRegs, std::vector<uint8_t>(48, 0x41));
    uint32_t start = plat::TimeGetTime();
    EXPECT_EQ(fbt.FBT_EraseFlash(0, 0x80000), 0) << seen.AllTexts();
    EXPECT_EQ(device.Requests(Command::EraseFlash), 1);
    EXPECT_GE(ElapsedMs(start), 1100);

    unsigned char regs[128];
    start = plat::TimeGetTime();
    EXPECT_EQ(fbt.FBT_ReadRegs(0x7CF0, 12, regs), 1);
    EXPECT_LT(ElapsedMs(start), 2000);
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_EQ(seen.errors[0].first, TOLVANE_ERROR_NO_REPLY);
}

TEST_F(ScriptedTest, ASilentDeviceFailsTheFlashIdReadWithinTheTimeOfItsShortReply) {
    // The reply has at most 32 bytes: its deadline at 115200 is well under a second, not the
    // seconds a reply of a whole data frame would be allowed. A device that still holds the
    // request then is not sent it again.
    device.Delay(Command::FlashId, 60000);
    unsigned char id[32];
    unsigned int length = 0;
    const uint32_t start = plat::TimeGetTime();
    EXPECT_EQ(fbt.FBT_GetFlashID(id, &length), 1);
    EXPECT_LT(ElapsedMs(start), 500u);
    EXPECT_EQ(device.Requests(Command::FlashId), 1);
    EXPECT_TRUE(seen.HasText("still works on it")) << seen.AllTexts();
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_EQ(seen.errors[0].first, TOLVANE_ERROR_NO_REPLY);
}

}  // namespace
}  // namespace tolvanetest
