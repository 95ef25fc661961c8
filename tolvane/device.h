#pragma once
// One device behind a serial port, spoken to over the framed boot-loader link: requests with
// bounded retries and deadlines that scale with the work, a window of frames in flight for flash
// writes, and the rate-change handshake.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tolvane/wire/commands.h"
#include "tolvane/wire/decoder.h"

namespace plat {
class DeviceLink;
}

namespace tolvane {

enum class Outcome {
    Ok,
    Refused,   // the device answered with a status other than Ok
    BadReply,  // the device's reply does not fit the request (length, contents)
    NoReply,   // no valid reply within the retries
    PortGone,  // the port failed or disappeared
    NotOpen,
    BadCall,   // the caller's arguments were refused before anything was sent
};

// Bytes done of a total, for progress.
using ProgressFn = std::function<void(uint64_t done, uint64_t total)>;

class Device {
public:
    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // A plat::kSerial* result; COMn is a serial port, or the link a test registered for it. Each
    // open is a new session: replies to an earlier opener's requests are not taken.
    int Open(unsigned com, uint32_t baud);
    void Close();
    bool IsOpen() const;
    uint32_t Baud() const;

    // One request and its reply; reply receives the payload of an Ok reply. maxReply bounds the
    // reply's payload (a longer one is a BadReply); workMs is the device's own time for the work.
    // The reply's deadline is sized by maxReply, or by timedReply when that is smaller (the
    // largest reply the command is meant to have, when a longer one is still taken).
    Outcome Call(wire::Command command, const std::vector<uint8_t>& payload, size_t maxReply,
                 std::vector<uint8_t>* reply, uint32_t workMs = 0, size_t timedReply = SIZE_MAX);
    // The same with a fixed reply time-out and number of tries (rate change).
    Outcome CallOnce(wire::Command command, const std::vector<uint8_t>& payload, unsigned tries,
                     uint32_t timeoutMs);

    Outcome ReadFlash(wire::Command command, uint32_t address, uint8_t* out, uint32_t length,
                      const ProgressFn& progress);
    // Writes through a window of frames; runs of 0xFF (which change nothing on NOR flash) are
    // not sent.
    Outcome WriteFlash(wire::Command command, uint32_t address, const uint8_t* data, uint32_t length,
                       const ProgressFn& progress);
    Outcome SwitchBaud(uint32_t rate);
    // Sets the port's own rate (after a reset the device is back at 115200).
    bool SetLocalBaud(uint32_t rate);

    // The session this open's requests carry.
    uint16_t Session() const { return session_; }

    // Why the last call failed ("no reply to erase flash after 4 tries").
    const std::string& LastText() const { return lastText_; }
    uint8_t LastStatus() const { return lastStatus_; }

private:
    struct Slot;
    struct Check;
    struct Plan {
        wire::Command command;
        size_t count = 1;
        unsigned window = 1;
        size_t maxReply = 0;
        size_t timedReply = SIZE_MAX;  // the reply size the deadline allows for, when below maxReply
        uint32_t workMs = 0;     // device work per request
        unsigned tries = 4;      // sends of one request at most
        uint32_t timeoutMs = 0;  // fixed reply time-out, resent when it passes (rate change); 0:
                                 // from the line and the work, checked with the device when it passes
    };
    using Build = std::function<std::vector<uint8_t>(size_t)>;
    using Accept = std::function<bool(size_t, std::vector<uint8_t>&)>;
    using Done = std::function<void(size_t)>;
    class Exchanger;
    // Sends plan.count requests of one command with up to plan.window in flight; build(i) gives
    // request i's payload, accept(i, reply) takes its Ok reply (false: BadReply), done(i) follows
    // in order.
    Outcome Exchange(const Plan& plan, const Build& build, const Accept& accept, const Done& done);
    bool SendFrame(uint8_t command, uint8_t sequence, const std::vector<uint8_t>& payload);
    // Waits at most waitMs for a frame of this session.
    enum class Wait { Frame, Damaged, Timeout, Gone };
    Wait Receive(uint32_t waitMs, wire::Frame& frame);
    // True when the port reports a hang-up (input that is there goes to the decoder).
    bool LineGone();
    uint32_t ReplyTimeoutMs(size_t requestBytes, size_t replyBytes, uint32_t workMs) const;
    // When a reply should be there once the line has carried the request and the reply.
    uint32_t ExpectMs(size_t requestBytes, size_t replyBytes) const;
    // How long the state query waits for its answer.
    uint32_t CheckTimeoutMs() const;
    Outcome Fail(Outcome outcome, std::string text);
    bool ConfirmRate(uint32_t rate);

    // Keeps the device's queued erase work, which later replies may wait behind.
    void TrackQueuedWork(wire::Command command, uint32_t workMs);
    // The queued work the device may still have, by the platform clock.
    uint32_t QueuedWorkMs() const;

    std::unique_ptr<plat::DeviceLink> port_;
    uint16_t session_ = 0;
    bool connected_ = false;  // the device took Connect in this session (and has not reset since)
    bool queued_ = false;
    uint32_t queuedUntil_ = 0;  // platform time the queued work may last until
    wire::Decoder decoder_;
    uint8_t sequence_ = 0;
    std::string lastText_;
    uint8_t lastStatus_ = 0;
    std::vector<uint8_t> sendBuffer_;
};

// Every rate the link may switch to.
bool IsStationRate(uint32_t rate);

}  // namespace tolvane
