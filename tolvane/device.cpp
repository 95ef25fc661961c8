#include "tolvane/device.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <random>

#include "platform/clock.h"
#include "platform/devicelink.h"
#include "platform/serialport.h"
#include "tolvane/wire/frame.h"
#include "tolvane/wire/payload.h"

namespace tolvane {

namespace {

constexpr uint32_t kStationRates[] = {115200, 256000, 512000, 921600, 2000000, 3000000};
constexpr uint32_t kSliceMs = 10;
constexpr uint32_t kQuietMs = 30;
// Reads of what is already there once a wait is over.
constexpr unsigned kLateReads = 8;
// A run of 0xFF shorter than this stays inside a write frame (a new frame costs its overhead).
constexpr size_t kMinSkippedRun = 32;
constexpr unsigned kReadWindow = 2;
constexpr uint32_t kRateSettleMs = 20;
constexpr unsigned kConfirmTries = 5;
constexpr uint32_t kConfirmTimeoutMs = 100;
// A reply that has not come this long after the line could have brought it is asked about.
constexpr uint32_t kExpectMs = 50;
constexpr unsigned kCheckSends = 2;

// The printable part of a refusal's text.
std::string ReplyText(const std::vector<uint8_t>& payload) {
    std::string text;
    for (uint8_t c : payload) {
        if (text.size() >= 120) break;
        if (c >= 0x20 && c < 0x7F) text.push_back(static_cast<char>(c));
    }
    return text;
}

// Requests the device answers only after its queued erases (those on other bytes may be done first).
bool WaitsForQueuedWork(wire::Command command) {
    switch (command) {
    case wire::Command::WriteFlash:
    case wire::Command::ReadFlash:
    case wire::Command::FlashCrc:
    case wire::Command::FlashCopy:
    case wire::Command::SoftReset: return true;
    default: return false;
    }
}

}  // namespace

bool IsStationRate(uint32_t rate) {
    return std::find(std::begin(kStationRates), std::end(kStationRates), rate) != std::end(kStationRates);
}

struct Device::Slot {
    size_t index;
    uint8_t sequence;
    std::vector<uint8_t> payload;
    uint32_t sentAt = 0;     // the last send
    uint32_t timeoutMs = 0;  // from sentAt: the reply is due
    uint32_t askAtMs = 0;    // from sentAt: when the device is asked about it
    uint32_t limitMs = 0;    // from sentAt: the longest the device may take (its queued work too)
    uint64_t order = 0;      // of the last send, among the exchange's sends
    unsigned sends = 0;
    bool done = false;
};

// The state query about the oldest unanswered request, once its reply is late: sent again once
// when its answer does not come, so that one lost answer does not make a device that answers
// look gone.
struct Device::Check {
    bool active = false;
    uint8_t sequence = 0;
    uint8_t asked = 0;
    uint32_t sentAt = 0;
    unsigned sends = 0;
};

Device::Device() = default;

Device::~Device() = default;

namespace {

// Every open draws the next session; the first of a process at random, so that a process
// started anew does not take the replies meant for the one before.
uint16_t NextSession() {
    static std::atomic<uint16_t> next {static_cast<uint16_t>(std::random_device {}())};
    uint16_t session = 0;
    while (session == 0) session = next.fetch_add(1);
    return session;
}

// Requests answered once queued: their work goes to later requests, not to their own reply.
bool AnsweredOnceQueued(wire::Command command) { return command == wire::Command::EraseFlash; }

bool TimeUp(uint32_t since, uint32_t ms) { return plat::TimeGetTime() - since >= ms; }

uint32_t Left(uint32_t since, uint32_t ms) {
    const uint32_t elapsed = plat::TimeGetTime() - since;
    return elapsed >= ms ? 0 : ms - elapsed;
}

}  // namespace

int Device::Open(unsigned com, uint32_t baud) {
    Close();
    int result = plat::kSerialFailed;
    port_ = plat::OpenComLink(com, baud, &result);
    if (port_) {
        port_->Purge();  // what an earlier opener left unread
        session_ = NextSession();
    }
    return result;
}

void Device::Close() {
    port_.reset();
    decoder_.Clear();
    queued_ = false;
    connected_ = false;
}

bool Device::IsOpen() const { return port_ != nullptr; }

uint32_t Device::Baud() const { return port_ ? port_->BaudRate() : 0; }

bool Device::SetLocalBaud(uint32_t rate) {
    if (!port_ || !port_->SetBaudRate(rate)) return false;
    plat::Sleep(kRateSettleMs);  // the device changes once its reply has left
    port_->Purge();
    decoder_.Clear();
    return true;
}

Outcome Device::Fail(Outcome outcome, std::string text) {
    lastText_ = std::move(text);
    return outcome;
}

uint32_t Device::ReplyTimeoutMs(size_t requestBytes, size_t replyBytes, uint32_t workMs) const {
    return wire::ReplyDeadlineMs(requestBytes, replyBytes, workMs, Baud());
}

uint32_t Device::ExpectMs(size_t requestBytes, size_t replyBytes) const {
    return kExpectMs + 2 * wire::LineTimeMs(requestBytes + replyBytes + 2 * wire::kOverhead, Baud());
}

uint32_t Device::CheckTimeoutMs() const { return ReplyTimeoutMs(1, wire::kRequestStateSize, 0); }

bool Device::SendFrame(uint8_t command, uint8_t sequence, const std::vector<uint8_t>& payload) {
    sendBuffer_.clear();
    const wire::FrameHeader header {command, session_, sequence, 0};
    if (!wire::AppendFrame(sendBuffer_, header, payload.data(), payload.size())) return false;
    // The device may still be taking earlier frames of the window.
    const uint32_t timeout = 1000 + 2 * wire::LineTimeMs(sendBuffer_.size() + wire::kWindow * wire::kMaxFrame, Baud());
    return port_->Write(sendBuffer_.data(), sendBuffer_.size(), timeout) == sendBuffer_.size();
}

bool Device::LineGone() {
    // What arrived before a hang-up is read first (a few reads at most: the far end has stopped).
    uint8_t buffer[4096];
    long got = 0;
    for (unsigned reads = 0; reads < kLateReads && (got = port_->Read(buffer, sizeof buffer, 0)) > 0; ++reads)
        decoder_.Feed(buffer, static_cast<size_t>(got));
    return got < 0 || port_->Gone();
}

Device::Wait Device::Receive(uint32_t waitMs, wire::Frame& frame) {
    const uint32_t start = plat::TimeGetTime();
    uint32_t slept = 0;  // waits of empty reads, so that a stopped clock still ends the wait
    uint32_t quiet = 0;
    unsigned lateReads = 0;
    uint8_t buffer[16384];
    // Frames of another session are an earlier opener's: passed over.
    auto ours = [&](wire::DecodeResult r) { return r != wire::DecodeResult::NeedMore && frame.session == session_; };
    for (;;) {
        const wire::DecodeResult r = decoder_.Next(frame);
        if (ours(r)) return r == wire::DecodeResult::Frame ? Wait::Frame : Wait::Damaged;
        if (r != wire::DecodeResult::NeedMore) continue;
        // What has come in is looked at even when the time is up (a long send may have used it),
        // but a device that never stops sending cannot hold the wait open.
        const uint32_t elapsed = std::max(plat::TimeGetTime() - start, slept);
        const bool late = elapsed >= waitMs;
        if (late && lateReads++ >= kLateReads) return Wait::Timeout;
        const uint32_t slice = late ? 0 : std::min(waitMs - elapsed, kSliceMs);
        const long got = port_->Read(buffer, sizeof buffer, slice);
        if (got < 0) return Wait::Gone;
        if (got > 0) {
            decoder_.Feed(buffer, static_cast<size_t>(got));
            quiet = 0;
            continue;
        }
        if (late) return Wait::Timeout;
        slept += slice;
        quiet += slice;
        if (quiet >= kQuietMs && decoder_.Buffered() > 0) {
            // Nothing more is coming: what is left is a cut frame or garbage.
            while (decoder_.Buffered() > 0) {
                wire::DecodeResult left = decoder_.Stalled(frame);
                if (left == wire::DecodeResult::NeedMore) left = decoder_.Next(frame);
                if (ours(left)) return left == wire::DecodeResult::Frame ? Wait::Frame : Wait::Damaged;
            }
            quiet = 0;
        }
    }
}

// One exchange: the window of requests in flight, the state query about the oldest, and what
// each arrival or time-out does to them.
class Device::Exchanger {
public:
    Exchanger(Device& device, const Plan& plan, const Build& build, const Accept& accept, const Done& done)
        : d_(device), plan_(plan), build_(build), accept_(accept), done_(done),
          command_(static_cast<uint8_t>(plan.command)), name_(wire::CommandName(command_)),
          replyWorkMs_(AnsweredOnceQueued(plan.command) ? 0 : plan.workMs) {}

    Outcome Run() {
        if (!d_.IsOpen()) return d_.Fail(Outcome::NotOpen, "the port is not open");
        while (next_ < plan_.count || !window_.empty()) {
            if (Step end = FillWindow()) return *end;
            Slot& front = window_.front();
            wire::Frame frame;
            const Wait wait = d_.Receive(WaitMs(front), frame);
            if (wait == Wait::Gone) return d_.Fail(Outcome::PortGone, "the port went away");
            const Step end = wait == Wait::Timeout ? OnTimeout(front)
                             : IsCheckAnswer(frame) ? OnCheckAnswer(wait, frame, front)
                                                    : OnReply(wait, frame);
            if (end) return *end;
        }
        d_.lastStatus_ = 0;
        d_.TrackQueuedWork(plan_.command, plan_.workMs);
        return Outcome::Ok;
    }

private:
    enum class Sent { Ok, TriesOut, Failed };
    // What a step leaves: nothing to go on, or the exchange's outcome.
    using Step = std::optional<Outcome>;

    size_t ReplyBytes() const { return std::min(plan_.maxReply, plan_.timedReply); }

    Sent Send(Slot& slot, size_t ahead) {
        if (slot.sends >= plan_.tries) return Sent::TriesOut;
        ++slot.sends;
        // A frame behind others in the window waits for theirs as well.
        const size_t requestBytes = (ahead + 1) * (slot.payload.size() + wire::kOverhead);
        const size_t replyBytes = (ahead + 1) * (ReplyBytes() + wire::kOverhead);
        slot.timeoutMs = plan_.timeoutMs != 0
                             ? plan_.timeoutMs
                             : d_.ReplyTimeoutMs(requestBytes, replyBytes, static_cast<uint32_t>((ahead + 1) * replyWorkMs_));
        // The longest the device may take: all of its own work, and the erase work still queued
        // before it.
        slot.limitMs = slot.timeoutMs + static_cast<uint32_t>((ahead + 1) * (plan_.workMs - replyWorkMs_)) +
                       (WaitsForQueuedWork(plan_.command) ? d_.QueuedWorkMs() : 0);
        // Asked about once the line could have brought the reply.
        slot.askAtMs = d_.ExpectMs(requestBytes, replyBytes);
        if (!d_.SendFrame(command_, slot.sequence, slot.payload)) return Sent::Failed;
        slot.sentAt = plat::TimeGetTime();  // the wait starts once the frame has been handed over
        slot.order = ++sends_;
        return Sent::Ok;
    }

    // Sends slot (again); the exchange's end when that fails.
    Step SendOrEnd(Slot& slot, size_t ahead) {
        const Sent sent = Send(slot, ahead);
        if (sent == Sent::Ok) return std::nullopt;
        if (sent == Sent::TriesOut)
            return d_.Fail(Outcome::NoReply, std::string("no reply to ") + name_ + " after " +
                                                 std::to_string(slot.sends) + " tries");
        return CannotSend();
    }

    Step CannotSend() {
        if (d_.LineGone()) return d_.Fail(Outcome::PortGone, "the port went away");
        return d_.Fail(Outcome::NoReply, std::string("the device takes no more data (") + name_ + ")");
    }

    // The frames ahead of slot in the window.
    size_t Ahead(const Slot& slot) const {
        size_t ahead = 0;
        while (ahead < window_.size() && &window_[ahead] != &slot) ++ahead;
        return ahead;
    }

    Step FillWindow() {
        while (window_.size() < plan_.window && next_ < plan_.count) {
            window_.push_back(Slot {next_, d_.sequence_++, build_(next_)});
            if (Step end = SendOrEnd(window_.back(), window_.size() - 1)) return end;
            ++next_;
        }
        return std::nullopt;
    }

    // When the front is resent (a fixed time-out) or asked about, from its send.
    uint32_t FrontDueMs(const Slot& front) const { return plan_.timeoutMs != 0 ? front.timeoutMs : front.askAtMs; }

    uint32_t WaitMs(const Slot& front) const {
        if (check_.active) return Left(check_.sentAt, d_.CheckTimeoutMs());
        return Left(front.sentAt, FrontDueMs(front));
    }

    Step Gone(const std::string& what) {
        return d_.Fail(Outcome::NoReply, std::string("no reply to ") + name_ + ": the device " + what);
    }

    Step Ask() {
        ++check_.sends;
        const bool sent =
            d_.SendFrame(static_cast<uint8_t>(wire::Command::RequestState), check_.sequence, {check_.asked});
        check_.sentAt = plat::TimeGetTime();
        return sent ? std::nullopt : CannotSend();
    }

    Step OnTimeout(Slot& front) {
        if (check_.active) {
            if (!TimeUp(check_.sentAt, d_.CheckTimeoutMs())) return std::nullopt;
            if (check_.sends >= kCheckSends) return Gone("does not answer (it may have reset, stalled or lost power)");
            return Ask();
        }
        if (!TimeUp(front.sentAt, FrontDueMs(front))) return std::nullopt;
        if (plan_.timeoutMs == 0) {
            check_ = Check {true, d_.sequence_++, front.sequence, 0, 0};
            return Ask();
        }
        // A fixed time-out: every unanswered frame goes again, in order.
        size_t ahead = 0;
        for (Slot& slot : window_)
            if (!slot.done)
                if (Step end = SendOrEnd(slot, ahead++)) return end;
        return std::nullopt;
    }

    bool IsCheckAnswer(const wire::Frame& frame) const {
        return check_.active && frame.sequence == check_.sequence &&
               frame.command == (static_cast<uint8_t>(wire::Command::RequestState) | wire::kReplyBit);
    }

    Step OnCheckAnswer(Wait wait, const wire::Frame& frame, Slot& front) {
        if (wait == Wait::Damaged) return check_.sends >= kCheckSends ? std::nullopt : Ask();
        check_.active = false;
        if (front.sequence != check_.asked) return std::nullopt;  // answered meanwhile
        wire::PayloadReader in(frame.payload);
        bool held = in.U8() != 0;
        const bool connected = in.U8() != 0;
        const uint32_t workMs = in.U32();
        // An answer that says nothing (a refusal, a short payload) is taken as "not held".
        const bool answered = frame.status == static_cast<uint8_t>(wire::Status::Ok) && in.Done();
        held = held && answered;
        if (answered && d_.connected_ && !connected) {
            d_.connected_ = false;
            return Gone("has reset");
        }
        if (!held) return SendOrEnd(front, 0);  // answered and lost, or never arrived: again
        // Still at work on it: ask again when it says it is done, within the longest it may take.
        const uint32_t elapsed = plat::TimeGetTime() - front.sentAt;
        if (elapsed >= front.limitMs) return Gone("still works on it after " + std::to_string(elapsed) + " ms");
        const uint64_t askAt = uint64_t {elapsed} + workMs + d_.ExpectMs(0, ReplyBytes());
        front.askAtMs = static_cast<uint32_t>(std::min<uint64_t>(askAt, front.limitMs));
        return std::nullopt;
    }

    Step OnReply(Wait wait, wire::Frame& frame) {
        if (frame.command != (command_ | wire::kReplyBit)) return std::nullopt;  // a late reply to an earlier call
        auto it = std::find_if(window_.begin(), window_.end(),
                               [&](const Slot& s) { return !s.done && s.sequence == frame.sequence; });
        if (it == window_.end()) return std::nullopt;
        check_.active = false;  // the device answers
        if (wait == Wait::Damaged || frame.status == static_cast<uint8_t>(wire::Status::Damaged))
            return SendOrEnd(*it, Ahead(*it));
        if (frame.status != static_cast<uint8_t>(wire::Status::Ok)) return Refused(frame);
        if (frame.payload.size() > plan_.maxReply || !accept_(it->index, frame.payload))
            return d_.Fail(Outcome::BadReply, std::string("bad reply to ") + name_ + " (" +
                                                  std::to_string(frame.payload.size()) + " bytes)");
        it->done = true;
        // The device answers in order: a frame sent before this one and still unanswered has
        // lost its reply.
        for (Slot& lost : window_)
            if (!lost.done && lost.order < it->order)
                if (Step end = SendOrEnd(lost, Ahead(lost))) return end;
        while (!window_.empty() && window_.front().done) {
            if (done_) done_(window_.front().index);
            window_.pop_front();
        }
        return std::nullopt;
    }

    Step Refused(const wire::Frame& frame) {
        d_.lastStatus_ = frame.status;
        std::string text = std::string(name_) + " refused: " + wire::StatusText(frame.status);
        const std::string why = ReplyText(frame.payload);
        if (!why.empty()) text += " (" + why + ")";
        return d_.Fail(Outcome::Refused, text);
    }

    Device& d_;
    const Plan& plan_;
    const Build& build_;
    const Accept& accept_;
    const Done& done_;
    const uint8_t command_;
    const char* name_;
    const uint32_t replyWorkMs_;
    std::deque<Slot> window_;
    Check check_;
    size_t next_ = 0;
    uint64_t sends_ = 0;
};

Outcome Device::Exchange(const Plan& plan, const Build& build, const Accept& accept, const Done& done) {
    return Exchanger(*this, plan, build, accept, done).Run();
}

void Device::TrackQueuedWork(wire::Command command, uint32_t workMs) {
    const uint32_t now = plat::TimeGetTime();
    switch (command) {
    case wire::Command::EraseFlash:
        // Answered once queued: the device erases while the next requests come.
        queuedUntil_ = now + std::min(QueuedWorkMs() + workMs, UINT32_MAX / 4);
        queued_ = true;
        break;
    case wire::Command::ReadFlash:
    case wire::Command::FlashCrc:
    case wire::Command::FlashCopy: queued_ = false; break;  // answered once the queue was done
    case wire::Command::SoftReset:
        queued_ = false;
        connected_ = false;
        break;
    case wire::Command::Connect: connected_ = true; break;
    default: break;
    }
}

uint32_t Device::QueuedWorkMs() const {
    if (!queued_) return 0;
    const auto left = static_cast<int32_t>(queuedUntil_ - plat::TimeGetTime());
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

Outcome Device::Call(wire::Command command, const std::vector<uint8_t>& payload, size_t maxReply,
                     std::vector<uint8_t>* reply, uint32_t workMs, size_t timedReply) {
    Plan plan {command};
    plan.maxReply = maxReply;
    plan.timedReply = timedReply;
    plan.workMs = workMs;
    return Exchange(
        plan, [&](size_t) { return payload; },
        [&](size_t, std::vector<uint8_t>& got) {
            if (reply) *reply = std::move(got);
            return true;
        },
        nullptr);
}

Outcome Device::CallOnce(wire::Command command, const std::vector<uint8_t>& payload, unsigned tries,
                         uint32_t timeoutMs) {
    Plan plan {command};
    plan.tries = tries;
    plan.timeoutMs = timeoutMs;
    return Exchange(
        plan, [&](size_t) { return payload; }, [](size_t, std::vector<uint8_t>&) { return true; }, nullptr);
}

Outcome Device::ReadFlash(wire::Command command, uint32_t address, uint8_t* out, uint32_t length,
                          const ProgressFn& progress) {
    if (length == 0) return Outcome::Ok;
    if (out == nullptr || uint64_t {address} + length > UINT32_MAX + uint64_t {1})
        return Fail(Outcome::BadCall, "read past the address space");
    Plan plan {command};
    plan.count = (length + wire::kMaxData - 1) / wire::kMaxData;
    plan.window = kReadWindow;
    plan.maxReply = wire::kMaxData;
    plan.workMs = wire::kCrcSectorMs * 2;
    auto part = [&](size_t i) {
        return static_cast<uint32_t>(std::min<uint64_t>(wire::kMaxData, length - i * wire::kMaxData));
    };
    return Exchange(
        plan,
        [&](size_t i) {
            wire::PayloadWriter w;
            w.U32(static_cast<uint32_t>(address + i * wire::kMaxData)).U32(part(i));
            return w.Take();
        },
        [&](size_t i, std::vector<uint8_t>& got) {
            if (got.size() != part(i)) return false;
            std::copy(got.begin(), got.end(), out + i * wire::kMaxData);
            return true;
        },
        [&](size_t i) {
            if (progress) progress(i * wire::kMaxData + part(i), length);
        });
}

namespace {

struct Segment {
    uint32_t offset;
    uint32_t length;
};

// The parts of data worth sending: runs of 0xFF of kMinSkippedRun bytes or more are left out,
// the rest is cut into frames of at most kMaxData bytes.
std::vector<Segment> WriteSegments(const uint8_t* data, uint32_t length) {
    std::vector<Segment> segments;
    uint32_t at = 0;
    while (at < length) {
        while (at < length && data[at] == 0xFF) ++at;  // leading 0xFF
        if (at == length) break;
        uint32_t end = at;
        uint32_t run = 0;  // trailing 0xFF inside [at, end)
        while (end < length && end - at < wire::kMaxData) {
            run = data[end] == 0xFF ? run + 1 : 0;
            ++end;
            if (run >= kMinSkippedRun) break;
        }
        if (end - at - run > 0) segments.push_back({at, end - at - run});
        at = end;
    }
    return segments;
}

}  // namespace

Outcome Device::WriteFlash(wire::Command command, uint32_t address, const uint8_t* data, uint32_t length,
                           const ProgressFn& progress) {
    if (length == 0) return Outcome::Ok;
    if (data == nullptr || uint64_t {address} + length > UINT32_MAX + uint64_t {1})
        return Fail(Outcome::BadCall, "write past the address space");
    const std::vector<Segment> segments = WriteSegments(data, length);
    Plan plan {command};
    plan.count = segments.size();
    plan.window = wire::kWindow;
    // A write is answered once its data is programmed.
    plan.workMs = static_cast<uint32_t>((wire::kMaxData / wire::kPageSize + 1) * wire::kPageProgramMs);
    const Outcome outcome = Exchange(
        plan,
        [&](size_t i) {
            wire::PayloadWriter w;
            w.U32(address + segments[i].offset).Bytes(data + segments[i].offset, segments[i].length);
            return w.Take();
        },
        [](size_t, std::vector<uint8_t>&) { return true; },
        [&](size_t i) {
            if (progress) progress(segments[i].offset + segments[i].length, length);
        });
    if (outcome == Outcome::Ok && progress) progress(length, length);
    return outcome;
}

bool Device::ConfirmRate(uint32_t rate) {
    wire::PayloadWriter w;
    w.U32(rate);
    return CallOnce(wire::Command::BaudConfirm, w.Data(), kConfirmTries,
                    kConfirmTimeoutMs + 2 * wire::LineTimeMs(2 * (wire::kOverhead + 4), rate)) == Outcome::Ok;
}

Outcome Device::SwitchBaud(uint32_t rate) {
    if (!IsOpen()) return Fail(Outcome::NotOpen, "the port is not open");
    if (!IsStationRate(rate)) return Fail(Outcome::BadCall, "rate " + std::to_string(rate) + " is not supported");
    const uint32_t old = Baud();
    wire::PayloadWriter w;
    w.U32(rate);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // One send only: a lost reply may mean the device has changed already.
        const Outcome asked = CallOnce(wire::Command::SetBaud, w.Data(), 1, ReplyTimeoutMs(4, 0, 0));
        if (asked == Outcome::Refused || asked == Outcome::PortGone) return asked;
        port_->Drain();
        if (!port_->SetBaudRate(rate)) return Fail(Outcome::PortGone, "the port cannot take " + std::to_string(rate));
        plat::Sleep(kRateSettleMs);
        port_->Purge();
        decoder_.Clear();
        if (ConfirmRate(rate)) return Outcome::Ok;
        // Back to the old rate; the device returns to it once its wait for a confirmation ends.
        port_->SetBaudRate(old);
        plat::Sleep(wire::kBaudConfirmWindowMs);
        port_->Purge();
        decoder_.Clear();
    }
    // The link is lost only when the device does not answer at the old rate either.
    const std::string text = "rate change to " + std::to_string(rate) + " not confirmed";
    const Outcome check = Call(wire::Command::Connect, {}, 16, nullptr);
    if (check == Outcome::Ok) return Fail(Outcome::Refused, text);
    return Fail(check, text + "; the device does not answer at " + std::to_string(old));
}

}  // namespace tolvane
