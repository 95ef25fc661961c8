/*
 * Two time points, when the receive side and when the send side of the line are next free, let the
 * pacer sleep the caller until reported bytes would have crossed a line at the configured baud.
 * Received moves the receive side forward, Turnaround puts the send side no earlier than the
 * turnaround after it, and Sending moves the send side forward; with baud 0 each returns at once.
 */
#include "devsim/linepacer.h"

#include <algorithm>
#include <thread>

namespace devsim {

uint64_t LineTimeMicros(uint64_t count, uint32_t baud) {
    if (baud == 0) return 0;
    // Rounds up: 1 byte at 115200 baud is 10 000 000 / 115200 = 86.8, so 87 microseconds.
    return (count * kBitsPerByte * 1000000u + baud - 1) / baud;
}

void LinePacer::Configure(uint32_t baud, uint32_t turnaroundMicros) {
    baud_ = baud;
    turnaroundMicros_ = turnaroundMicros;
    // Back to the epoch, so the next call starts from its idle time or now, not from times kept at
    // the old rate.
    rxFree_ = txFree_ = Clock::time_point{};
}

void LinePacer::SetClock(std::function<Clock::time_point()> now, std::function<void(Clock::time_point)> sleepUntil) {
    now_ = std::move(now);
    sleepUntil_ = std::move(sleepUntil);
}

void LinePacer::SleepUntil(Clock::time_point when) {
    if (when <= Now()) return;
    if (sleepUntil_)
        sleepUntil_(when);
    else
        std::this_thread::sleep_until(when);
}

void LinePacer::Received(uint64_t count, Clock::time_point idleSince) {
    if (!Enabled()) return;
    rxFree_ = std::max(rxFree_, idleSince) + std::chrono::microseconds(LineTimeMicros(count, baud_));
    SleepUntil(rxFree_);
}

void LinePacer::Turnaround() {
    if (!Enabled()) return;
    Clock::time_point ready = std::max(rxFree_, Now()) + std::chrono::microseconds(turnaroundMicros_);
    txFree_ = std::max(txFree_, ready);
    SleepUntil(txFree_);
}

void LinePacer::Sending(uint64_t count) {
    if (!Enabled()) return;
    txFree_ = std::max(txFree_, Now()) + std::chrono::microseconds(LineTimeMicros(count, baud_));
    SleepUntil(txFree_);
}

}  // namespace devsim
