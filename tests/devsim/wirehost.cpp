/*
 * Implements the test host's side of a device link. It opens a link by COM number or device path
 * and sends requests framed with a one-byte sequence number that increases per request. Replies
 * are read by feeding port bytes into the decoder until a reply frame passes a filter, and every
 * other frame decoded on the way is dropped. The decoder keeps undecoded bytes between calls, so
 * bytes past the wanted frame stay for the next wait. All timeouts count on the platform clock
 * through Left.
 */
#include "tests/devsim/wirehost.h"

#include "platform/clock.h"
#include "platform/serialport.h"
#include "tolvane/wire/payload.h"

namespace devsimtest {

namespace {

// Milliseconds left of a wait of timeoutMs that began at start (0 once over).
uint32_t Left(uint32_t start, uint32_t timeoutMs) {
    // For example, start 100 with a timeout of 2000 at time 700: 600 have elapsed and 1400 are
    // left. Unsigned subtraction stays right across a clock wrap.
    const uint32_t elapsed = plat::TimeGetTime() - start;
    return elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
}

}  // namespace

bool WireHost::Open(unsigned comNumber, uint32_t baud) {
    // Clearing the decoder keeps bytes from an earlier link from being parsed as part of this
    // one's frames.
    decoder_.Clear();
    // Success is reported only when OpenComLink sets kSerialOk.
    int result = plat::kSerialFailed;
    port_ = plat::OpenComLink(comNumber, baud, &result);
    return result == plat::kSerialOk;
}

bool WireHost::OpenPath(const std::string& device, uint32_t baud) {
    decoder_.Clear();
    auto port = std::make_unique<plat::SerialPort>();
    if (port->Open(device, baud) != plat::kSerialOk) return false;
    port_ = std::move(port);
    return true;
}

uint8_t WireHost::SendRequest(wire::Command command, const std::vector<uint8_t>& payload) {
    // The first request gets 1; after 255 the number wraps to 0.
    uint8_t seq = ++seq_;
    Resend(seq, command, payload);
    return seq;
}

void WireHost::Resend(uint8_t seq, wire::Command command, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes;
    wire::AppendFrame(bytes, wire::FrameHeader {static_cast<uint8_t>(command), 0, seq, 0}, payload.data(), payload.size());
    SendRaw(bytes);
}

bool WireHost::SendRaw(const std::vector<uint8_t>& bytes) {
    // Fails with no open port or on a short write within 2000 ms.
    return port_ && port_->Write(bytes.data(), bytes.size(), 2000) == bytes.size();
}

std::optional<wire::Frame> WireHost::Await(uint8_t seq, uint32_t timeoutMs) {
    return AwaitReply([seq](const wire::Frame& frame) { return frame.sequence == seq; }, timeoutMs);
}

std::optional<wire::Frame> WireHost::NextReply(uint32_t timeoutMs) {
    return AwaitReply([](const wire::Frame&) { return true; }, timeoutMs);
}

std::optional<wire::Frame> WireHost::AwaitReply(const std::function<bool(const wire::Frame&)>& wanted, uint32_t timeoutMs) {
    const uint32_t start = plat::TimeGetTime();
    uint8_t buffer[4096];
    wire::Frame frame;
    for (;;) {
        // Every frame the decoder already holds is taken first; garbage results and frames that
        // are not wanted replies are skipped until it needs more bytes.
        for (wire::DecodeResult r; (r = decoder_.Next(frame)) != wire::DecodeResult::NeedMore;)
            if (r == wire::DecodeResult::Frame && frame.IsReply() && wanted(frame)) return frame;
        const uint32_t left = Left(start, timeoutMs);
        // The timeout is checked only after the decoder is drained, so a frame already buffered is
        // returned even when the time is up.
        if (left == 0 || !port_) return std::nullopt;
        long got = port_->Read(buffer, sizeof buffer, left);
        // A negative read means the line is gone, which ends the wait at once.
        if (got < 0) return std::nullopt;
        if (got > 0) decoder_.Feed(buffer, static_cast<size_t>(got));
    }
}

std::optional<wire::Frame> WireHost::Call(wire::Command command, const std::vector<uint8_t>& payload,
                                          uint32_t timeoutMs) {
    return Await(SendRequest(command, payload), timeoutMs);
}

std::vector<uint8_t> WireHost::ReadRaw(size_t want, uint32_t timeoutMs) {
    const uint32_t start = plat::TimeGetTime();
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    while (out.size() < want && port_) {
        const uint32_t left = Left(start, timeoutMs);
        if (left == 0) break;
        // Never asks for more than is still wanted, so no bytes are read past want.
        long got = port_->Read(buffer, std::min(sizeof buffer, want - out.size()), left);
        if (got < 0) break;
        // A read that timed out gives 0 and adds nothing.
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

bool WireHost::LineGone(uint32_t timeoutMs) {
    const uint32_t start = plat::TimeGetTime();
    uint8_t buffer[256];
    while (port_ && Left(start, timeoutMs) > 0)
        if (port_->Read(buffer, sizeof buffer, 50) < 0) return true;
    return false;
}

int WireHost::Connect() {
    auto reply = Call(wire::Command::Connect);
    // -1 when no reply arrives in time.
    return reply ? reply->status : -1;
}

std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values) {
    wire::PayloadWriter w;
    for (uint32_t v : values) w.U32(v);
    return w.Take();
}

}  // namespace devsimtest
