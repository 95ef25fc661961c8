#include "devsim/devicesimulator.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <set>

#include "devsim/bootloader.h"
#include "devsim/flashmodel.h"
#include "devsim/flashschedule.h"
#include "devsim/heldreplies.h"
#include "devsim/linepacer.h"
#include "devsim/pseudoterminal.h"
#include "devsim/replyfaults.h"
#include "devsim/slaverate.h"
#include "platform/comports.h"
#include "platform/pathutil.h"
#include "tolvane/wire/commands.h"
#include "tolvane/wire/decoder.h"

namespace devsim {
namespace {

using Clock = std::chrono::steady_clock;

// The direct port's frame that sends a device in application mode to its boot loader, and the
// answer.
constexpr std::array<uint8_t, 13> kDfuFrame = {0xEB, 0xAE, 0x01, 0x02, 0x04, 0x01, 0x00,
                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x08};
constexpr std::array<uint8_t, 4> kDfuReply = {'O', 'K', 0x0A, 0x0D};

constexpr int kPollMs = 10;
constexpr uint32_t kWriteTimeoutMs = 2000;

// A link whose device is gone (left by a process that was killed) does not hold its number.
bool LinkInUse(unsigned number) {
    struct stat st {};
    std::string link = plat::JoinPath(plat::PortsDir(), "com" + std::to_string(number));
    return ::stat(link.c_str(), &st) == 0;
}

}  // namespace

struct DeviceSimulator::LinkState {
    LinkState(const FaultOptions& f, const FlashTimings& timings) : faults(f), random(f.seed), schedule(timings) {}

    // Device time for the flash's work, in microseconds since the start.
    uint64_t Micros() const {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - epoch).count());
    }

    wire::Decoder decoder;
    // The faults in force, and new ones set from another thread (under the simulator's mutex).
    FaultOptions faults;
    std::optional<FaultOptions> next;
    std::mt19937 random;
    uint64_t replies = 0;
    uint64_t frameBase = 0;  // requests answered before the faults in force were set
    bool resetDone = false;  // the reset fault has taken the chip
    Clock::time_point lastInput = Clock::now();
    bool ratePending = false;
    uint32_t oldRate = wire::kResetBaud;
    Clock::time_point rateDeadline{};
    std::vector<uint8_t> dfuWindow;
    // The flash's queued work, the replies that wait for it, and the requests taken after one
    // that waits for the flash to be idle (they are handled in order once it is).
    Clock::time_point epoch = Clock::now();
    FlashSchedule schedule;
    HeldReplies held;
    std::deque<wire::Frame> deferred;
};

DeviceSimulator::DeviceSimulator(DeviceOptions options)
    : DeviceState(std::move(options)), pty_(std::make_unique<PseudoTerminal>()), pacer_(std::make_unique<LinePacer>()) {}

DeviceSimulator::~DeviceSimulator() { Stop(); }

std::string DeviceSimulator::Start() {
    if (running_.load() || thread_.joinable()) return "the device runs already";
    std::string why = OpenState();
    if (!why.empty()) return why;
    why = pty_->Open();
    if (!why.empty()) {
        CloseState();
        return why;
    }
    portPath_ = pty_->SlavePath();
    if (options_.registerLink) {
        why = PickComNumber();
        if (!why.empty()) {
            pty_->Close();
            CloseState();
            return why;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link_ = std::make_unique<LinkState>(options_.faults, options_.flashTimings);
    }
    baud_ = wire::kResetBaud;
    pacer_->Configure(options_.pacing ? wire::kResetBaud : 0, options_.turnaroundMicros);
    applicationMode_ = options_.applicationMode;
    requests_ = 0;
    linkCut_ = false;
    stop_ = false;
    running_ = true;
    thread_ = std::thread(&DeviceSimulator::Serve, this);
    return {};
}

std::string DeviceSimulator::PickComNumber() {
    std::set<unsigned> used;
    for (const plat::ComPortInfo& port : plat::EnumerateComPorts()) used.insert(port.number);
    auto free = [&](unsigned n) { return used.count(n) == 0 && !LinkInUse(n); };
    unsigned number = options_.comNumber;
    if (number != 0 && !free(number)) return "COM" + std::to_string(number) + " is in use";
    for (unsigned n = 1; n <= plat::kMaxComNumber && number == 0; ++n)
        if (free(n)) number = n;
    if (number == 0) return "no free COM number";
    if (!plat::RegisterComLink(number, portPath_, options_.description))
        return "cannot register COM" + std::to_string(number) + " in " + plat::PortsDir();
    comNumber_ = number;
    return {};
}

void DeviceSimulator::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    running_ = false;
    if (comNumber_ != 0) plat::UnregisterComLink(comNumber_);
    comNumber_ = 0;
    pty_->Close();
    CloseState();
}

bool DeviceSimulator::Running() const { return running_.load() && !linkCut_.load(); }

std::string DeviceSimulator::PortPath() const { return portPath_; }

void DeviceSimulator::SetFaults(const FaultOptions& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!boot_) {
        options_.faults = faults;  // before Start: the faults it starts with
        return;
    }
    boot_->SetFaults(faults);
    link_->next = faults;
}

size_t DeviceSimulator::ReadChunk() const {
    // Paced, about 20 ms of line at a time, so a stop is never held up for long.
    if (!options_.pacing) return 4096;
    return std::clamp<size_t>(baud_.load() / kBitsPerByte / 50, 16, 4096);
}

void DeviceSimulator::Serve() {
    std::vector<uint8_t> buffer(4096);
    // The last time the line was seen empty: bytes read later arrived after it, even when the
    // device was busy when they came.
    LinePacer::Clock::time_point idleSince = LinePacer::Clock::now();
    while (!stop_.load()) {
        SendFinished(link_->Micros());
        ServeDeferred();
        long got = pty_->Read(buffer.data(), ReadChunk(), 0);
        if (got == 0) {
            got = pty_->Read(buffer.data(), ReadChunk(), PollMs());
            idleSince = LinePacer::Clock::now();
        }
        if (got < 0) break;
        CheckRateWindow();
        if (got == 0) {
            // A frame cut short: give up its start so the search goes on past it.
            wire::Decoder& decoder = link_->decoder;
            auto quiet = Clock::now() - link_->lastInput;
            auto limit = std::chrono::milliseconds(200 + wire::LineTimeMs(wire::kMaxFrame, baud_.load()));
            if (decoder.Buffered() > 0 && quiet > limit) {
                link_->lastInput = Clock::now();
                wire::Frame header;
                if (decoder.Stalled(header) == wire::DecodeResult::Damaged &&
                    !Answer(wire::DecodeResult::Damaged, header))
                    break;
                AnswerFrames();
            }
            continue;
        }
        if (RatesDiffer()) Garble(buffer.data(), static_cast<size_t>(got));
        // Paced, the bytes go in as they would arrive, a millisecond of line at a time, so a
        // request is answered when its last byte is in, not when the rest of the read is.
        size_t piece = options_.pacing ? std::max<size_t>(1, baud_.load() / kBitsPerByte / 1000)
                                       : static_cast<size_t>(got);
        for (size_t at = 0; at < static_cast<size_t>(got) && !linkCut_.load() && !stop_.load(); at += piece) {
            size_t n = std::min(piece, static_cast<size_t>(got) - at);
            pacer_->Received(n, idleSince);
            link_->lastInput = Clock::now();
            ServeBytes(buffer.data() + at, n);
        }
        if (linkCut_.load()) break;
    }
}

void DeviceSimulator::ServeBytes(const uint8_t* data, size_t size) {
    if (applicationMode_.load()) {
        ScanForDfu(data, size);
        return;
    }
    link_->decoder.Feed(data, size);
    AnswerFrames();
}

void DeviceSimulator::ScanForDfu(const uint8_t* data, size_t size) {
    std::vector<uint8_t>& window = link_->dfuWindow;
    for (size_t i = 0; i < size; ++i) {
        window.push_back(data[i]);
        if (window.size() > kDfuFrame.size()) window.erase(window.begin());
        if (window.size() == kDfuFrame.size() && std::equal(window.begin(), window.end(), kDfuFrame.begin())) {
            window.clear();
            log_.Add(OpRecord{OpKind::EnterDfu, 0, 0, 0, 0, "direct port frame"});
            Transmit(std::vector<uint8_t>(kDfuReply.begin(), kDfuReply.end()));
            applicationMode_ = false;
            // What follows the frame is the boot loader's.
            if (i + 1 < size) ServeBytes(data + i + 1, size - i - 1);
            return;
        }
    }
}

void DeviceSimulator::AnswerFrames() {
    wire::Frame frame;
    for (;;) {
        wire::DecodeResult result = link_->decoder.Next(frame);
        if (result == wire::DecodeResult::NeedMore || !Answer(result, frame)) return;
    }
}

bool DeviceSimulator::Answer(wire::DecodeResult result, const wire::Frame& frame) {
    ++requests_;
    TakeNewFaults();
    uint64_t number = requests_.load() - link_->frameBase;
    const FaultOptions& faults = link_->faults;
    if (!link_->resetDone && result == wire::DecodeResult::Frame && ResetsChip(faults, number, frame)) {
        ResetChip();
        return !stop_.load();
    }
    if (faults.stallAtFrame != 0 && faults.stallAtFrame == number) Pause(faults.stallMs);
    BootReply reply;
    bool answerNow = true;
    if (result != wire::DecodeResult::Frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        reply.frame = boot_->Damaged(frame);
        log_.Add(OpRecord{OpKind::Other, 0, 0, 0, reply.frame.status, "damaged request"});
    } else if (IsStateQuery(frame)) {
        reply = StateReply(frame, [&](uint8_t sequence) { return DueIn(frame.session, sequence); });
    } else if (!link_->deferred.empty() ||
               (FlashSchedule::WaitsForIdle(frame.command) && !link_->schedule.Idle())) {
        // Reads and checks see the flash once its queued work is done; what comes after them
        // waits its turn.
        link_->deferred.push_back(frame);
        answerNow = false;
    } else {
        answerNow = Take(frame, reply);
    }
    if (answerNow) Respond(reply);
    if (faults.cutAfterFrames != 0 && number >= faults.cutAfterFrames) {
        Cut();  // as a cable pulled: replies still held are lost
        return false;
    }
    return !stop_.load();
}

bool DeviceSimulator::Take(const wire::Frame& frame, BootReply& reply) {
    FlashSchedule& schedule = link_->schedule;
    if (schedule.Overflows(frame, options_.receiveBuffer)) {
        reply = BufferFull(frame);
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reply = boot_->Handle(frame);
    }
    if (reply.frame.status != 0) return true;
    const uint64_t now = link_->Micros();
    if (const uint64_t job = QueueFlashWork(schedule, frame, now); job != 0) {
        link_->held.Hold(job, std::move(reply), now);  // answered once its flash work is done
        return false;
    }
    return true;
}

void DeviceSimulator::Respond(const BootReply& reply) {
    Send(wire::EncodeFrame(reply.frame), true);
    switch (reply.effect) {
        case LinkEffect::SwitchBaud: SwitchRate(reply.rate); break;
        case LinkEffect::ConfirmBaud: link_->ratePending = false; break;
        case LinkEffect::Reset: ResetRate(); break;
        case LinkEffect::None: break;
    }
}

std::optional<uint64_t> DeviceSimulator::DueIn(uint16_t session, uint8_t sequence) const {
    const uint64_t now = link_->Micros();
    std::optional<uint64_t> at = link_->held.ReleaseAt(session, sequence, link_->schedule);
    if (!at && std::any_of(link_->deferred.begin(), link_->deferred.end(),
                           [&](const wire::Frame& f) { return f.session == session && f.sequence == sequence; }))
        at = link_->schedule.IdleAt(now);
    if (!at) return std::nullopt;
    return *at > now ? *at - now : 0;
}

void DeviceSimulator::ServeDeferred() {
    std::deque<wire::Frame>& deferred = link_->deferred;
    while (!deferred.empty() && !stop_.load()) {
        if (FlashSchedule::WaitsForIdle(deferred.front().command) && !link_->schedule.Idle()) return;
        const wire::Frame frame = std::move(deferred.front());
        deferred.pop_front();
        BootReply reply;
        if (Take(frame, reply)) Respond(reply);
    }
}

void DeviceSimulator::SendFinished(uint64_t until) {
    for (const HeldReplies::Released& r : link_->held.Finish(link_->schedule.RunUntil(until))) Respond(r.reply);
}

int DeviceSimulator::PollMs() const {
    // Wakes for the next page programmed while the line is quiet.
    const uint64_t next = link_->schedule.NextEvent();
    if (next == UINT64_MAX) return kPollMs;
    const uint64_t now = link_->Micros();
    if (next <= now) return 0;
    return static_cast<int>(std::clamp<uint64_t>((next - now + 999) / 1000, 1, kPollMs));
}

void DeviceSimulator::ResetRate() {
    link_->ratePending = false;
    baud_ = wire::kResetBaud;
    pacer_->SetBaud(options_.pacing ? wire::kResetBaud : 0);
    std::lock_guard<std::mutex> lock(mutex_);
    boot_->SetLinkRate(wire::kResetBaud);
}

void DeviceSimulator::ResetChip() {
    // The chip restarts: the request goes unanswered, the rest of the frame buffer is lost.
    link_->resetDone = true;
    log_.Add(OpRecord{OpKind::Reset, 0, 0, 0, 0, "chip reset (fault option)"});
    {
        std::lock_guard<std::mutex> lock(mutex_);
        boot_->Disconnect();
    }
    ResetRate();
    link_->decoder.Clear();
    link_->held.Clear();
    link_->deferred.clear();
}

void DeviceSimulator::TakeNewFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!link_->next) return;
    link_->faults = *link_->next;
    link_->next.reset();
    link_->random.seed(link_->faults.seed);
    link_->replies = 0;
    link_->frameBase = requests_.load() - 1;
    link_->resetDone = false;
}

void DeviceSimulator::SwitchRate(uint32_t rate) {
    link_->oldRate = baud_.load();
    link_->ratePending = true;
    link_->rateDeadline = Clock::now() + std::chrono::milliseconds(wire::kBaudConfirmWindowMs);
    baud_ = rate;
    pacer_->SetBaud(options_.pacing ? rate : 0);
    link_->decoder.Clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        boot_->SetLinkRate(rate);
    }
    uint32_t noise = link_->faults.baudNoise;
    if (noise != 0) {
        std::vector<uint8_t> garbage(noise);
        for (uint8_t& b : garbage) b = static_cast<uint8_t>(link_->random());
        Send(std::move(garbage), false);
    }
}

void DeviceSimulator::CheckRateWindow() {
    if (!link_->ratePending || Clock::now() < link_->rateDeadline) return;
    // No confirmation at the new rate: back to the old one.
    link_->ratePending = false;
    uint32_t old = link_->oldRate;
    log_.Add(OpRecord{OpKind::BaudSwitch, old, 0, baud_.load(), 1, "no confirmation, back to the old rate"});
    baud_ = old;
    pacer_->SetBaud(options_.pacing ? old : 0);
    link_->decoder.Clear();
    std::lock_guard<std::mutex> lock(mutex_);
    boot_->SetLinkRate(old);
}

void DeviceSimulator::Send(std::vector<uint8_t> bytes, bool isReply) {
    if (isReply) {
        ApplyReplyFaults(link_->faults, ++link_->replies, link_->random, bytes);
        pacer_->Turnaround();
    }
    Transmit(bytes);
}

bool DeviceSimulator::RatesDiffer() const {
    return options_.checkHostRate && SlaveBaud(pty_->MasterFd()) != baud_.load();
}

void DeviceSimulator::Garble(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(data[i] ^ (link_->random() | 1u));
}

void DeviceSimulator::Transmit(const std::vector<uint8_t>& bytes) {
    if (RatesDiffer()) {
        std::vector<uint8_t> garbled = bytes;
        Garble(garbled.data(), garbled.size());
        return TransmitAsIs(garbled);
    }
    TransmitAsIs(bytes);
}

void DeviceSimulator::TransmitAsIs(const std::vector<uint8_t>& bytes) {
    // Paced, in pieces of about 2 ms of line each. A host that reads nothing holds a piece up
    // for kWriteTimeoutMs at most, a stop for one poll.
    size_t piece = options_.pacing ? std::max<size_t>(1, baud_.load() / kBitsPerByte / 500) : bytes.size();
    auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    for (size_t at = 0; at < bytes.size();) {
        size_t n = std::min(piece, bytes.size() - at);
        pacer_->Sending(n);
        for (size_t sent = 0; sent < n;) {
            sent += pty_->Write(bytes.data() + at + sent, n - sent, kPollMs);
            if (sent < n && (stop_.load() || Clock::now() > deadline || !pty_->IsOpen())) return;
        }
        at += n;
    }
}

void DeviceSimulator::Pause(uint32_t ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!stop_.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void DeviceSimulator::Cut() {
    // The last reply reaches the host before the line goes.
    pty_->WaitDelivered(500);
    log_.Add(OpRecord{OpKind::Other, 0, 0, 0, 0, "line cut"});
    linkCut_ = true;
    if (comNumber_ != 0) plat::UnregisterComLink(comNumber_);
    comNumber_ = 0;
    pty_->Close();
}

}  // namespace devsim
