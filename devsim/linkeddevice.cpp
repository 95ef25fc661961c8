/*
 * Simulates the device's line in device time: host writes go onto the line at the host's rate, are
 * decoded into requests, are handled one by one by the boot loader, and their replies are queued
 * for the host with their line times. No thread of its own runs it. Each host call takes the
 * line's mutex and uses RunUntil to bring device time up to the platform clock, replaying rate
 * deadlines, flash completions, requests and stalled frames in time order, then moves due bytes to
 * the inbox. Replies whose flash work is queued wait in HeldReplies. Start registers a factory
 * that opens a HostEnd on the shared Line; Stop clears its device pointer.
 */
#include "devsim/linkeddevice.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "devsim/bootloader.h"
#include "devsim/flashmodel.h"
#include "devsim/flashschedule.h"
#include "devsim/heldreplies.h"
#include "devsim/linepacer.h"
#include "devsim/replyfaults.h"
#include "platform/clock.h"
#include "platform/comports.h"
#include "platform/devicelink.h"
#include "platform/serialport.h"
#include "tolvane/wire/commands.h"
#include "tolvane/wire/decoder.h"
#include "tolvane/wire/payload.h"

namespace devsim {
namespace {

using wire::Command;

// The direct port's frame that sends a device in application mode to its boot loader, and the
// answer.
constexpr std::array<uint8_t, 13> kDfuFrame = {0xEB, 0xAE, 0x01, 0x02, 0x04, 0x01, 0x00,
                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x08};
constexpr std::array<uint8_t, 4> kDfuReply = {'O', 'K', 0x0A, 0x0D};

// What the host's side of a serial port holds before a write has to wait for the line.
constexpr uint64_t kHostOutputBuffer = 4096;
// A frame cut short is given up once the line has been quiet this long past its line time.
constexpr uint64_t kStalledFrameMicros = 200000;
// Both the "nothing scheduled" time in event minimums and cutAt's value before any cut.
constexpr uint64_t kNever = UINT64_MAX;

// Truncates; callers add 999 to round up, so 1500 µs gives 2 ms.
uint64_t Ms(uint64_t micros) { return micros / 1000; }

}  // namespace

// The line, the device's request handling and the flash's time, in device microseconds since
// Start. Guarded by mutex; device is null once the device has stopped.
struct LinkedDevice::Line {
    // A run of host bytes written at one rate: the decoder index of its first byte and when it
    // started on the line, so ArrivalOf can time any later byte.
    struct Chunk {
        uint64_t firstIndex;
        uint64_t startMicros;
        uint32_t baud;
    };
    // A decoded or damaged frame, with the time its last byte reached the device.
    struct Request {
        wire::DecodeResult result;
        wire::Frame frame;
        uint64_t arrival;
    };
    // Bytes for the host and when their last byte reaches it; RunUntil moves them to inbox once
    // due.
    struct Delivery {
        std::vector<uint8_t> bytes;
        uint64_t at;
    };

    // Options are copied, so later changes to the device's options_ do not reach a running line;
    // faults set later come through next instead.
    explicit Line(LinkedDevice& d)
        : device(&d), options(d.options_), schedule(d.options_.flashTimings), faults(d.options_.faults),
          random(d.options_.faults.seed), applicationMode(d.options_.applicationMode) {
        lastTick = plat::TimeGetTime();
    }

    // Device time now, from the platform clock.
    uint64_t Now() {
        // Adds the 32-bit tick as a difference, so its wraparound adds a small step instead of a
        // jump; the result never falls below hostFloor.
        const uint32_t tick = plat::TimeGetTime();
        elapsedMs += static_cast<uint32_t>(tick - lastTick);
        lastTick = tick;
        return std::max(elapsedMs * 1000, hostFloor);
    }
    // With pacing off bytes take no time, so requests arrive and replies leave when written.
    uint64_t LineTime(uint64_t bytes, uint32_t baud) const {
        return options.pacing ? LineTimeMicros(bytes, baud) : 0;
    }
    uint64_t Turnaround() const { return options.pacing ? options.turnaroundMicros : 0; }
    bool RatesDiffer() const { return options.checkHostRate && hostBaud != deviceBaud; }

    void Garble(std::vector<uint8_t>& bytes) {
        // OR with 1 makes every mask nonzero, so each byte changes; masks come from the seeded
        // generator, so one seed garbles the same way each run.
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(b ^ (random() | 1u));
    }

    // Bytes from the host, written at `now`.
    void HostWrite(const uint8_t* data, size_t size, uint64_t now) {
        std::vector<uint8_t> bytes(data, data + size);
        if (RatesDiffer()) Garble(bytes);
        // A write starts once the previous one has left: with h2dFree 1000 and now 900 it starts
        // at 1000.
        const uint64_t start = std::max(now, h2dFree);
        h2dFree = start + LineTime(size, hostBaud);
        // After a cut the line time still advances but no byte reaches the decoder.
        if (cutAt != kNever) return;  // nobody listens
        if (applicationMode) {
            // Bytes up to and including the direct port's frame are dropped; whatever follows it
            // in the same write goes on to the decoder.
            size_t used = ScanForDfu(bytes, h2dFree);
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(used));
            if (applicationMode) return;
        }
        // Records the index the decoder will give this write's first byte, so decoder positions
        // map back to times.
        chunks.push_back(Chunk {fed, start, hostBaud});
        fed += bytes.size();
        decoder.Feed(bytes.data(), bytes.size());
        lastInput = h2dFree;
        TakeFrames();
    }

    // Bytes of the direct port's frame looked at; leaves application mode on the frame.
    size_t ScanForDfu(const std::vector<uint8_t>& bytes, uint64_t at) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            // A sliding window over the last kDfuFrame.size() bytes, kept between writes, so a
            // frame split across writes is still found.
            dfuWindow.push_back(bytes[i]);
            if (dfuWindow.size() > kDfuFrame.size()) dfuWindow.erase(dfuWindow.begin());
            if (dfuWindow.size() == kDfuFrame.size() && std::equal(dfuWindow.begin(), dfuWindow.end(), kDfuFrame.begin())) {
                dfuWindow.clear();
                device->log_.Add(OpRecord {OpKind::EnterDfu, 0, 0, 0, 0, "direct port frame"});
                // Sent as a plain emit, so reply faults and the reply counter leave it alone.
                Emit(std::vector<uint8_t>(kDfuReply.begin(), kDfuReply.end()), at + Turnaround(), false);
                applicationMode = false;
                return i + 1;
            }
        }
        return bytes.size();
    }

    // The newest chunk starting before endIndex gives the time: a chunk from index 100 starting at
    // 5000 µs at 115200 baud puts the end of index 109 (endIndex 110) at 5000 + 869 = 5869 µs.
    uint64_t ArrivalOf(uint64_t endIndex) const {
        for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
            if (it->firstIndex < endIndex) return it->startMicros + LineTime(endIndex - it->firstIndex, it->baud);
        return h2dFree;
    }

    void TakeFrames() {
        wire::Frame frame;
        for (;;) {
            const wire::DecodeResult result = decoder.Next(frame);
            if (result == wire::DecodeResult::NeedMore) break;
            // fed - Buffered() is the index just past the frame taken, so its arrival is when that
            // frame's last byte finished crossing.
            requests.push_back(Request {result, frame, ArrivalOf(fed - decoder.Buffered())});
        }
        while (chunks.size() > 1 && chunks[1].firstIndex <= fed - decoder.Buffered()) chunks.pop_front();
    }

    // Sends bytes to the host from time `at`.
    void Emit(std::vector<uint8_t> bytes, uint64_t at, bool isReply) {
        // Only replies count toward reply faults, numbered from 1 since the last fault change.
        if (isReply) ApplyReplyFaults(faults, ++replies, random, bytes);
        if (RatesDiffer()) Garble(bytes);
        // Device bytes queue behind earlier ones; the delivery time is when the last byte reaches
        // the host.
        const uint64_t start = std::max(at, d2hFree);
        d2hFree = start + LineTime(bytes.size(), deviceBaud);
        deliveries.push_back(Delivery {std::move(bytes), d2hFree});
    }

    void Reply(const BootReply& reply, uint64_t arrival, uint64_t ready) {
        // A reply leaves no earlier than the turnaround after its request's last byte, nor before
        // the device was ready.
        Emit(wire::EncodeFrame(reply.frame), std::max(ready, arrival + Turnaround()), true);
        switch (reply.effect) {
            // The rate changes after the reply is emitted, so the reply goes out at the old rate.
            case LinkEffect::SwitchBaud: SwitchRate(reply.rate); break;
            case LinkEffect::ConfirmBaud: ratePending = false; break;
            case LinkEffect::Reset: SetDeviceRate(wire::kResetBaud); ratePending = false; break;
            case LinkEffect::None: break;
        }
    }

    void SetDeviceRate(uint32_t rate) {
        deviceBaud = rate;
        // Nested inside the line mutex, the same order SetFaults takes them in.
        std::lock_guard<std::mutex> state(device->mutex_);
        device->boot_->SetLinkRate(rate);
    }

    // Changes once the reply has left.
    void SwitchRate(uint32_t rate) {
        oldRate = deviceBaud;
        ratePending = true;
        // The host must confirm within the window after the reply has finished leaving: a reply
        // ending at 10 000 µs with a 100 ms window gives 110 000 µs.
        rateDeadline = d2hFree + uint64_t {wire::kBaudConfirmWindowMs} * 1000;
        SetDeviceRate(rate);
        // Bytes decoded at the old rate are dropped.
        decoder.Clear();
        if (faults.baudNoise != 0) {
            std::vector<uint8_t> garbage(faults.baudNoise);
            for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
            // The noise follows the reply on the line, at the new rate.
            Emit(std::move(garbage), d2hFree, false);
        }
    }

    void RateWindowOver() {
        ratePending = false;
        device->log_.Add(OpRecord {OpKind::BaudSwitch, oldRate, 0, deviceBaud, 1, "no confirmation, back to the old rate"});
        SetDeviceRate(oldRate);
        decoder.Clear();
    }

    void TakeNewFaults() {
        // Applied when a request is taken, so faults set between requests start with the next one;
        // frameBase is set so that request becomes number 1.
        if (!next) return;
        faults = *next;
        next.reset();
        random.seed(faults.seed);
        replies = 0;
        frameBase = requestCount - 1;
        resetDone = false;
    }

    void Finish(const std::vector<FlashSchedule::Finished>& finished) {
        // Replies freed by finished flash jobs go out in request order, each no earlier than its
        // job's end.
        for (const HeldReplies::Released& r : held.Finish(finished)) Reply(r.reply, r.arrival, r.at);
    }

    void Handle(const Request& request, uint64_t at) {
        ++requestCount;
        TakeNewFaults();
        const uint64_t number = requestCount - frameBase;
        // A reset fault fires once per fault setting; resetDone stays set until new faults arrive.
        if (!resetDone && request.result == wire::DecodeResult::Frame && ResetsChip(faults, number, request.frame)) {
            ResetChip();
            return;
        }
        // A stall delays handling and sets frozenUntil, so state queries wait too: a 10 000 ms
        // stall at 2 000 000 µs makes both 12 000 000.
        if (faults.stallAtFrame != 0 && faults.stallAtFrame == number) {
            at += uint64_t {faults.stallMs} * 1000;
            frozenUntil = at;
        }
        // Later requests are not taken before this time.
        cpuFree = std::max(cpuFree, at);
        // State queries are answered at once; DueIn tells how far off the asked-about reply is.
        if (request.result == wire::DecodeResult::Frame && IsStateQuery(request.frame)) {
            const wire::Frame& query = request.frame;
            Reply(device->StateReply(query, [&](uint8_t sequence) { return DueIn(query.session, sequence, at); }),
                  request.arrival, at);
        } else if (request.result != wire::DecodeResult::Frame) {
            BootReply reply;
            reply.frame = device->boot_->Damaged(request.frame);  // reads nothing that changes
            device->log_.Add(OpRecord {OpKind::Other, 0, 0, 0, reply.frame.status, "damaged request"});
            Reply(reply, request.arrival, at);
        } else {
            HandleFrame(request, at);
        }
        // The cut comes after this request's reply is emitted, so that reply still reaches the
        // host by cutAt.
        if (faults.cutAfterFrames != 0 && number >= faults.cutAfterFrames) Cut();
    }

    void HandleFrame(const Request& request, uint64_t at) {
        const wire::Frame& frame = request.frame;
        // Checked before the boot loader sees the frame, so a refused write changes no boot loader
        // state.
        if (schedule.Overflows(frame, options.receiveBuffer)) {
            Reply(device->BufferFull(frame), request.arrival, at);
            return;
        }
        BootReply reply;
        {
            std::lock_guard<std::mutex> state(device->mutex_);
            reply = device->boot_->Handle(frame);
        }
        if (reply.frame.status == 0) {
            // Only requests with status 0 queue flash work; job 0 means none was queued and the
            // reply goes out now.
            if (const uint64_t job = device->QueueFlashWork(schedule, frame, at); job != 0) {
                held.Hold(job, std::move(reply), request.arrival);  // answered once its flash work is done
                return;
            }
        }
        Reply(reply, request.arrival, at);
    }

    // While the reply to that request is still to come: how long it will take from `now`.
    std::optional<uint64_t> DueIn(uint16_t session, uint8_t sequence, uint64_t now) const {
        // A held reply has a release time; a request still queued is estimated as when the device
        // and the flash are both free; otherwise there is no value.
        std::optional<uint64_t> at = held.ReleaseAt(session, sequence, schedule);
        if (!at && std::any_of(requests.begin(), requests.end(), [&](const Request& r) {
                return r.frame.session == session && r.frame.sequence == sequence;
            }))
            at = std::max(cpuFree, schedule.IdleAt(now));
        if (!at) return std::nullopt;
        // A time already passed reads as 0.
        return *at > now ? *at - now : 0;
    }

    // The chip restarts: what it held in RAM (requests, unsent replies, a rate change) is gone.
    // Flash work already taken keeps its time: its bytes are in the flash already.
    void ResetChip() {
        resetDone = true;
        device->log_.Add(OpRecord {OpKind::Reset, 0, 0, 0, 0, "chip reset (fault option)"});
        {
            std::lock_guard<std::mutex> state(device->mutex_);
            device->boot_->Disconnect();
        }
        SetDeviceRate(wire::kResetBaud);
        ratePending = false;
        decoder.Clear();
        // Replies already emitted stay in deliveries and still reach the host.
        requests.clear();
        held.Clear();
    }

    void Cut() {
        device->log_.Add(OpRecord {OpKind::Other, 0, 0, 0, 0, "line cut"});
        // The link counts as gone only once this time has passed and deliveries are empty.
        cutAt = d2hFree;
        cut = true;
        requests.clear();
        held.Clear();  // as a cable pulled: replies still held are lost
    }

    uint64_t StalledAt() const {
        // Only a partial frame can stall: input ending at 1 000 000 µs, with a maximum frame
        // taking 20 000 µs, is given up at 1 220 000.
        if (decoder.Buffered() == 0) return kNever;
        return lastInput + kStalledFrameMicros + LineTime(wire::kMaxFrame, deviceBaud);
    }

    void GiveUpStalled() {
        // Moving lastInput to the stall time gives the damaged request that arrival and restarts
        // the stall count for bytes still buffered, so the same stall does not fire twice.
        lastInput = StalledAt();
        wire::Frame header;
        if (decoder.Stalled(header) == wire::DecodeResult::Damaged)
            requests.push_back(Request {wire::DecodeResult::Damaged, header, lastInput});
        TakeFrames();
    }

    // When the device takes its next request: the oldest once the one before it is done (reads
    // and checks once the flash is idle), a state query as it comes unless the device is frozen.
    uint64_t NextRequest() const {
        if (requests.empty()) return kNever;
        // Requests needing idle flash wait for schedule.IdleAt; a state query anywhere in the
        // queue may come sooner, held back by frozenUntil but not by cpuFree.
        uint64_t next = std::max(requests.front().arrival, cpuFree);
        if (requests.front().result == wire::DecodeResult::Frame &&
            FlashSchedule::WaitsForIdle(requests.front().frame.command))
            next = std::max(next, schedule.IdleAt(next));
        if (const auto query = FirstStateQuery(); query != requests.end())
            next = std::min(next, std::max(query->arrival, frozenUntil));
        return next;
    }

    std::deque<Request>::const_iterator FirstStateQuery() const {
        return std::find_if(requests.begin(), requests.end(), [](const Request& r) {
            return r.result == wire::DecodeResult::Frame && IsStateQuery(r.frame);
        });
    }

    // Takes the request due at `at`: a state query that passes the queue, else the oldest.
    Request TakeRequest(uint64_t at) {
        auto it = FirstStateQuery();
        // Mirrors NextRequest: the query is taken only when it is what made `at` due.
        if (it == requests.end() || std::max(it->arrival, frozenUntil) > at) it = requests.begin();
        Request r = std::move(*it);
        requests.erase(it);
        return r;
    }

    // Everything the device does up to `now`.
    void RunUntil(uint64_t now) {
        // Events run in time order up to now; on a tie the rate deadline goes first, a request
        // beats a flash event (finishing that flash work before handling), and a stalled frame
        // goes last.
        for (;;) {
            const uint64_t request = NextRequest();
            const uint64_t flash = schedule.NextEvent();
            const uint64_t rate = ratePending ? rateDeadline : kNever;
            const uint64_t stalled = StalledAt();
            const uint64_t first = std::min({request, flash, rate, stalled});
            if (first > now || first == kNever) break;
            if (rate == first) {
                RateWindowOver();
            } else if (flash == first && flash < request) {
                Finish(schedule.RunUntil(flash));
            } else if (request == first) {
                Finish(schedule.RunUntil(request));
                Handle(TakeRequest(request), request);
            } else {
                GiveUpStalled();
            }
        }
        // Flash work due by now finishes too, then each delivery due by now moves to the inbox
        // Read takes from.
        Finish(schedule.RunUntil(now));
        while (!deliveries.empty() && deliveries.front().at <= now) {
            inbox.insert(inbox.end(), deliveries.front().bytes.begin(), deliveries.front().bytes.end());
            deliveries.pop_front();
        }
    }

    // The next time something reaches the host or the device has something to do.
    uint64_t NextEvent() const {
        // Includes deliveries and the cut, so a waiting reader wakes when bytes arrive or the link
        // ends.
        uint64_t next = std::min({NextRequest(), schedule.NextEvent(), StalledAt(), ratePending ? rateDeadline : kNever});
        if (!deliveries.empty()) next = std::min(next, deliveries.front().at);
        if (cut) next = std::min(next, cutAt);
        return next;
    }

    bool GoneAt(uint64_t now) const { return device == nullptr || (cut && now >= cutAt && deliveries.empty()); }

    // Guards every member below; each HostEnd call takes it.
    std::mutex mutex;
    LinkedDevice* device;
    const DeviceOptions options;
    bool hostOpen = false;
    uint32_t hostBaud = wire::kResetBaud;
    uint32_t deviceBaud = wire::kResetBaud;
    uint32_t lastTick = 0;
    uint64_t elapsedMs = 0;
    uint64_t hostFloor = 0;
    // Host to device.
    uint64_t h2dFree = 0;
    // Bytes fed to the decoder so far; decoder indices run from 0 to fed.
    uint64_t fed = 0;
    uint64_t lastInput = 0;
    std::deque<Chunk> chunks;
    wire::Decoder decoder;
    std::deque<Request> requests;
    // When the device finishes the last request it took.
    uint64_t cpuFree = 0;
    uint64_t frozenUntil = 0;  // a stall: nothing is answered before
    FlashSchedule schedule;
    HeldReplies held;
    // Device to host.
    uint64_t d2hFree = 0;
    std::deque<Delivery> deliveries;
    std::deque<uint8_t> inbox;
    // Rate change.
    bool ratePending = false;
    uint32_t oldRate = wire::kResetBaud;
    uint64_t rateDeadline = 0;
    // Faults.
    FaultOptions faults;
    // Faults set while running, applied by TakeNewFaults at the next request.
    std::optional<FaultOptions> next;
    std::mt19937 random;
    uint64_t replies = 0;
    uint64_t requestCount = 0;
    // requestCount at the last fault change, minus one, so numbers in Handle count from 1 after
    // it.
    uint64_t frameBase = 0;
    bool resetDone = false;
    bool cut = false;
    uint64_t cutAt = kNever;
    bool applicationMode = false;
    std::vector<uint8_t> dfuWindow;
};

namespace {

// The host's end of the in-memory link.
class HostEnd final : public plat::DeviceLink {
public:
    // A shared_ptr keeps the Line alive after Stop while this end is open.
    HostEnd(std::shared_ptr<LinkedDevice::Line> line, uint32_t baud) : line_(std::move(line)) {
        std::lock_guard<std::mutex> lock(line_->mutex);
        line_->hostOpen = true;
        line_->hostBaud = baud;
    }
    ~HostEnd() override {
        std::lock_guard<std::mutex> lock(line_->mutex);
        // Lets a new open succeed.
        line_->hostOpen = false;
    }

    size_t Write(const uint8_t* data, size_t size, uint32_t timeoutMs) override {
        if (data == nullptr) return 0;
        {
            std::unique_lock<std::mutex> lock(line_->mutex);
            // Device time comes up to now before these bytes go on the line.
            const uint64_t now = line_->Now();
            if (line_->GoneAt(now) || line_->cut) return 0;
            line_->RunUntil(now);
            line_->HostWrite(data, size, now);
        }
        // The port's buffer takes kHostOutputBuffer bytes; the rest waits for the line.
        WaitFor([](LinkedDevice::Line& l) {
            const uint64_t room = l.LineTime(kHostOutputBuffer, l.hostBaud);
            return l.h2dFree > room ? l.h2dFree - room : 0;
        }, timeoutMs);
        // The whole size counts as written even if the wait times out; the bytes are already on
        // the line.
        return size;
    }

    long Read(uint8_t* data, size_t size, uint32_t timeoutMs) override {
        const uint32_t start = plat::TimeGetTime();
        uint32_t slept = 0;
        std::unique_lock<std::mutex> lock(line_->mutex);
        for (;;) {
            const uint64_t now = line_->Now();
            if (line_->device == nullptr) return -1;
            line_->RunUntil(now);
            if (!line_->inbox.empty()) {
                // With bytes ready but no buffer, returns 0 and leaves them in the inbox.
                if (data == nullptr || size == 0) return 0;
                const size_t n = std::min(size, line_->inbox.size());
                std::copy(line_->inbox.begin(), line_->inbox.begin() + static_cast<std::ptrdiff_t>(n), data);
                line_->inbox.erase(line_->inbox.begin(), line_->inbox.begin() + static_cast<std::ptrdiff_t>(n));
                return static_cast<long>(n);
            }
            if (line_->GoneAt(now)) return -1;
            // The larger of clock time and time slept, so a clock that does not move during sleeps
            // still ends the wait.
            const uint32_t elapsed = std::max(plat::TimeGetTime() - start, slept);
            if (elapsed >= timeoutMs) return 0;
            const uint64_t next = line_->NextEvent();
            uint64_t wait = timeoutMs - elapsed;
            // Sleeps until the next event at most, rounded up to whole ms, and at least 1 ms so
            // the loop cannot spin.
            if (next != kNever && next > now) wait = std::min<uint64_t>(wait, Ms(next - now + 999));
            wait = std::max<uint64_t>(wait, 1);
            // Released while sleeping so other calls and Stop can take the mutex.
            lock.unlock();
            plat::Sleep(static_cast<uint32_t>(wait));
            slept += static_cast<uint32_t>(wait);
            lock.lock();
        }
    }

    bool SetBaudRate(uint32_t baud) override {
        if (baud == 0) return false;
        std::lock_guard<std::mutex> lock(line_->mutex);
        // Everything due so far runs at the old host rate first.
        line_->RunUntil(line_->Now());
        line_->hostBaud = baud;
        return true;
    }
    uint32_t BaudRate() const override {
        std::lock_guard<std::mutex> lock(line_->mutex);
        return line_->hostBaud;
    }
    bool Drain() override {
        // Waits until every written byte has crossed, for at most 2 s.
        return WaitFor([](LinkedDevice::Line& l) { return l.h2dFree; }, 2000);
    }
    void Purge() override {
        std::lock_guard<std::mutex> lock(line_->mutex);
        line_->RunUntil(line_->Now());
        // Runs first, so bytes due by now are discarded too; later ones still arrive.
        line_->inbox.clear();
    }
    bool Gone() const override {
        std::lock_guard<std::mutex> lock(line_->mutex);
        return line_->GoneAt(line_->Now());
    }
    unsigned Capabilities() const override { return plat::kLinkDrains | plat::kLinkHangUp | plat::kLinkVirtualTime; }

private:
    // Sleeps until the device time `until(line)` has come, at most timeoutMs.
    template <typename Until>
    bool WaitFor(Until until, uint32_t timeoutMs) {
        // The mutex is released during each sleep; true once the target has come or the device has
        // stopped, false after timeoutMs of sleeping.
        uint32_t slept = 0;
        for (;;) {
            uint64_t wait = 0;
            {
                std::lock_guard<std::mutex> lock(line_->mutex);
                const uint64_t now = line_->Now();
                line_->RunUntil(now);
                const uint64_t target = until(*line_);
                if (target <= now || line_->device == nullptr) return true;
                wait = Ms(target - now + 999);
            }
            if (slept >= timeoutMs) return false;
            wait = std::min<uint64_t>(wait, timeoutMs - slept);
            plat::Sleep(static_cast<uint32_t>(wait));
            slept += static_cast<uint32_t>(wait);
        }
    }

    std::shared_ptr<LinkedDevice::Line> line_;
};

}  // namespace

LinkedDevice::LinkedDevice(DeviceOptions options) : DeviceState(std::move(options)) {}

LinkedDevice::~LinkedDevice() { Stop(); }

std::string LinkedDevice::Start() {
    if (line_) return "the device runs already";
    std::string why = OpenState();
    if (!why.empty()) return why;
    std::set<unsigned> used;
    // Numbers real ports use are skipped; a requested one in use fails at once.
    for (const plat::ComPortInfo& port : plat::EnumerateComPorts()) used.insert(port.number);
    unsigned number = options_.comNumber;
    if (number != 0 && used.count(number) != 0) {
        CloseState();
        return "COM" + std::to_string(number) + " is in use";
    }
    line_ = std::make_shared<Line>(*this);
    // With comNumber 0 each free number from 1 up is tried; with a requested number only that one.
    for (unsigned n = number != 0 ? number : 1; n <= plat::kMaxComNumber; ++n) {
        if (used.count(n) != 0) continue;
        // A weak_ptr, so the registered factory does not keep the Line alive after Stop.
        std::weak_ptr<Line> weak = line_;
        if (plat::RegisterLinkFactory(n, options_.description, [weak](uint32_t baud, int* result) {
                return LinkedDevice::OpenHostEnd(weak, baud, result);
            })) {
            comNumber_ = n;
            return {};
        }
        if (number != 0) break;
    }
    line_.reset();
    CloseState();
    return number != 0 ? "COM" + std::to_string(number) + " is in use" : "no free COM number";
}

void LinkedDevice::Stop() {
    // Unregistered first so no new end opens; clearing device under the mutex makes open ends'
    // Read return -1.
    if (comNumber_ != 0) plat::UnregisterLinkFactory(comNumber_);
    comNumber_ = 0;
    if (!line_) return;
    {
        std::lock_guard<std::mutex> lock(line_->mutex);
        line_->device = nullptr;
    }
    line_.reset();
    CloseState();
}

bool LinkedDevice::Running() const { return line_ != nullptr && !LinkCut(); }

std::unique_ptr<plat::DeviceLink> LinkedDevice::OpenHostEnd(const std::weak_ptr<Line>& line, uint32_t baud,
                                                            int* result) {
    int ignored = 0;
    // result may be null; codes then go to a local.
    int& code = result != nullptr ? *result : ignored;
    std::shared_ptr<Line> l = line.lock();
    // Set step by step, so each return reports its reason: not found unless the line is up, access
    // denied while another end is open.
    code = plat::kSerialNotFound;
    if (!l || baud == 0) return nullptr;
    {
        std::lock_guard<std::mutex> lock(l->mutex);
        if (l->device == nullptr || l->cut) return nullptr;
        code = plat::kSerialAccessDenied;
        if (l->hostOpen) return nullptr;
    }
    code = plat::kSerialOk;
    return std::make_unique<HostEnd>(std::move(l), baud);
}

std::unique_ptr<plat::DeviceLink> LinkedDevice::Connect(uint32_t baud, int* result) {
    // Before Start line_ is empty, so this returns null with kSerialNotFound.
    return OpenHostEnd(line_, baud, result);
}

void LinkedDevice::SetFaults(const FaultOptions& faults) {
    if (!line_) {
        // Before Start the faults go into options_, which the Line copies.
        options_.faults = faults;  // before Start: the faults it starts with
        return;
    }
    std::lock_guard<std::mutex> lock(line_->mutex);
    std::lock_guard<std::mutex> state(mutex_);
    // The boot loader gets them now; the line takes them at the next request through next.
    boot_->SetFaults(faults);
    line_->next = faults;
}

uint32_t LinkedDevice::Baud() const {
    if (!line_) return wire::kResetBaud;
    std::lock_guard<std::mutex> lock(line_->mutex);
    return line_->deviceBaud;
}

bool LinkedDevice::InApplicationMode() const {
    if (!line_) return options_.applicationMode;
    std::lock_guard<std::mutex> lock(line_->mutex);
    return line_->applicationMode;
}

bool LinkedDevice::LinkCut() const {
    if (!line_) return false;
    std::lock_guard<std::mutex> lock(line_->mutex);
    return line_->cut;
}

uint64_t LinkedDevice::Requests() const {
    if (!line_) return 0;
    std::lock_guard<std::mutex> lock(line_->mutex);
    return line_->requestCount;
}

}  // namespace devsim
