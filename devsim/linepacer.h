#pragma once
// Line pacing: a pseudo-terminal moves bytes at once, a serial line at baud / 10 bytes a second
// (start bit, 8 data bits, stop bit). The pacer holds received bytes back until they would have
// arrived and lets sent bytes out no faster than the line, after a turnaround latency.

#include <chrono>
#include <cstdint>
#include <functional>

#include "devsim/export.h"

namespace devsim {

constexpr uint32_t kBitsPerByte = 10;

// Time the line needs for count bytes at baud, in microseconds (rounded up).
DEVSIM_API uint64_t LineTimeMicros(uint64_t count, uint32_t baud);

class DEVSIM_API LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    // baud 0 turns pacing off.
    void Configure(uint32_t baud, uint32_t turnaroundMicros);
    // The clock and the wait the pacer uses (tests give their own; empty: the steady clock).
    void SetClock(std::function<Clock::time_point()> now, std::function<void(Clock::time_point)> sleepUntil);
    void SetBaud(uint32_t baud) { baud_ = baud; }
    bool Enabled() const { return baud_ != 0; }

    // count bytes were read now, the line having been empty at idleSince: waits until the last
    // of them would have arrived. They follow the bytes before them without a gap, and started
    // no earlier than idleSince.
    void Received(uint64_t count, Clock::time_point idleSince);
    // Before a reply: waits the turnaround latency after the last byte received.
    void Turnaround();
    // Before handing count bytes to the line: waits until the last of them would have arrived.
    void Sending(uint64_t count);

private:
    Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }
    void SleepUntil(Clock::time_point when);

    std::function<Clock::time_point()> now_;
    std::function<void(Clock::time_point)> sleepUntil_;
    uint32_t baud_ = 0;
    uint32_t turnaroundMicros_ = 0;
    Clock::time_point rxFree_{};
    Clock::time_point txFree_{};
};

}  // namespace devsim
