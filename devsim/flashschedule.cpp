/*
 * FlashSchedule keeps a deque of flash jobs, each with a ready time and a duration, and a running
 * job always sits at the front. RunUntil moves `clock_` forward, finishing the running job or
 * calling StartNext to pick one. StartNext prefers a ready program over erase steps, but Blocked
 * never lets a job pass an earlier one whose range overlaps it. `queuedBytes_` counts the
 * receive-buffer bytes of unfinished writes for Overflows. IdleAt works on a copy of the schedule,
 * so it can predict without changing the real queue.
 */
#include "devsim/flashschedule.h"

#include <algorithm>

#include "tolvane/wire/commands.h"
#include "tolvane/wire/payload.h"

namespace devsim {
namespace {

// Programs are priced per 256-byte page.
constexpr uint32_t kPage = 256;

bool Overlap(uint32_t a, uint32_t aLength, uint32_t b, uint32_t bLength) {
    // The ranges are treated as half-open and compared in 64 bits. For example, [0x1000,0x2000)
    // overlaps a range starting at 0x1FFF but not one starting at 0x2000.
    return uint64_t {a} < uint64_t {b} + bLength && uint64_t {b} < uint64_t {a} + aLength;
}

}  // namespace

uint64_t FlashSchedule::EraseMicros(uint32_t address, uint32_t length) const {
    uint64_t micros = 0;
    const uint64_t end = uint64_t {address} + length;
    // Steps start at the sector floor. A whole aligned block that fits before the end costs a
    // block erase, anything else a sector erase. For example, with 4 KiB sectors and 64 KiB
    // blocks, 0xF000 with length 0x11000 (end 0x20000) costs one sector erase, then one block
    // erase at 0x10000.
    for (uint64_t at = address - address % wire::kEraseSector; at < end;) {
        if (at % wire::kEraseBlock == 0 && at + wire::kEraseBlock <= end) {
            micros += timings_.blockEraseMicros;
            at += wire::kEraseBlock;
        } else {
            micros += timings_.sectorEraseMicros;
            at += wire::kEraseSector;
        }
    }
    return micros;
}

uint64_t FlashSchedule::ProgramMicros(uint32_t address, const uint8_t* data, uint32_t length) const {
    uint64_t pages = 0;
    for (uint32_t at = 0; at < length;) {
        // Each chunk runs to the next page boundary. For example, address 0x1F0 with length 0x30
        // gives 0x10 bytes, then 0x20 bytes in the page at 0x200. A chunk counts only if some byte
        // is not 0xFF.
        const uint32_t n = std::min(length - at, kPage - (address + at) % kPage);
        if (std::any_of(data + at, data + at + n, [](uint8_t b) { return b != 0xFF; })) ++pages;
        at += n;
    }
    return pages * timings_.pageProgramMicros;
}

void FlashSchedule::Push(uint32_t address, uint32_t length, uint64_t micros, uint64_t at, bool program,
                         uint64_t bufferBytes) {
    // A job is never ready before `clock_`, so it cannot be placed among decisions already made.
    // Ids start at 1, which leaves 0 free to mean nothing waits.
    jobs_.push_back(Job {nextId_++, address, length, micros, std::max(at, clock_), program, bufferBytes});
    queuedBytes_ += bufferBytes;
}

uint64_t FlashSchedule::QueueErase(uint32_t address, uint32_t length, uint64_t at) {
    // One job per block or sector step, so that programs can run between them.
    const uint64_t end = uint64_t {address} + length;
    for (uint64_t step = address - address % wire::kEraseSector; step < end;) {
        const bool block = step % wire::kEraseBlock == 0 && step + wire::kEraseBlock <= end;
        const uint32_t size = block ? wire::kEraseBlock : wire::kEraseSector;
        Push(static_cast<uint32_t>(step), size, block ? timings_.blockEraseMicros : timings_.sectorEraseMicros, at,
             false);
        step += size;
    }
    // The id of the last step pushed.
    return nextId_ - 1;
}

uint64_t FlashSchedule::QueueProgram(uint32_t address, const uint8_t* data, uint32_t length, uint64_t at) {
    // The write's data holds receive-buffer space until its job ends.
    Push(address, length, ProgramMicros(address, data, length), at, true, length);
    return nextId_ - 1;
}

uint64_t FlashSchedule::QueueWork(uint32_t address, uint32_t length, uint64_t micros, uint64_t at) {
    // Marked as a program, so StartNext favours it and RunUntil reports its end. It holds no
    // buffer bytes.
    Push(address, length, micros, at, true);
    return nextId_ - 1;
}

// These commands read the flash or restart, so their replies wait until every queued job is done.
bool FlashSchedule::WaitsForIdle(uint8_t command) {
    switch (static_cast<wire::Command>(command)) {
        case wire::Command::ReadFlash:
        case wire::Command::FlashCrc:
        case wire::Command::FlashCopy:
        case wire::Command::SoftReset: return true;
        default: return false;
    }
}

bool FlashSchedule::Overflows(const wire::Frame& request, uint32_t capacity) const {
    // The first 4 payload bytes are the address. For example, with capacity 4096 and 4000 bytes
    // queued, a 100-byte payload adds 96 and reaches 4096, which still fits.
    return request.command == static_cast<uint8_t>(wire::Command::WriteFlash) && request.payload.size() > 4 &&
           queuedBytes_ + request.payload.size() - 4 > capacity;
}

uint64_t FlashSchedule::QueueRequest(const wire::Frame& request, uint64_t at) {
    wire::PayloadReader in(request.payload);
    const uint32_t address = in.U32();
    if (request.command == static_cast<uint8_t>(wire::Command::EraseFlash)) {
        const uint32_t length = in.U32();
        QueueErase(address, length, at);
        // The erase is queued, but 0 tells the caller its reply need not wait.
        return 0;
    }
    if (request.command != static_cast<uint8_t>(wire::Command::WriteFlash)) return 0;
    size_t length = 0;
    const uint8_t* data = in.Rest(&length);
    return QueueProgram(address, data, static_cast<uint32_t>(length), at);
}

// Any earlier overlapping job blocks this one, including the running job at the front.
bool FlashSchedule::Blocked(size_t index) const {
    const Job& job = jobs_[index];
    for (size_t i = 0; i < index; ++i)
        if (Overlap(jobs_[i].address, jobs_[i].length, job.address, job.length)) return true;
    return false;
}

bool FlashSchedule::StartNext(uint64_t now) {
    // A ready program first (it frees the receive buffer), else the oldest ready erase step.
    size_t pick = jobs_.size();
    for (size_t i = 0; i < jobs_.size(); ++i) {
        const Job& job = jobs_[i];
        if (job.ready > now || Blocked(i)) continue;
        if (job.program) {
            pick = i;
            break;
        }
        if (pick == jobs_.size()) pick = i;
    }
    if (pick == jobs_.size()) return false;
    Job& job = jobs_[pick];
    job.running = true;
    job.end = now + job.micros;
    // The running job goes to the front: it is the one that ends next.
    Job running = job;
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(pick));
    jobs_.push_front(running);
    return true;
}

std::vector<FlashSchedule::Finished> FlashSchedule::RunUntil(uint64_t until) {
    std::vector<Finished> finished;
    // Each pass either finishes the running front job if it ends by `until`, or advances to the
    // earliest ready time and starts a job there.
    while (!jobs_.empty()) {
        if (jobs_.front().running) {
            const Job job = jobs_.front();
            if (job.end > until) break;
            jobs_.pop_front();
            clock_ = std::max(clock_, job.end);
            // Buffer bytes are freed only now, when the job ends. Erase steps are never reported.
            queuedBytes_ -= job.bufferBytes;
            if (job.program) finished.push_back({job.id, job.end});
            continue;
        }
        uint64_t earliest = UINT64_MAX;
        // Blocked jobs count too, so StartNext may still find only some of them ready at `now`.
        for (const Job& job : jobs_) earliest = std::min(earliest, job.ready);
        const uint64_t now = std::max(clock_, earliest);
        if (now > until) break;
        clock_ = now;
        if (!StartNext(now)) break;  // cannot happen: the oldest ready job is never blocked
    }
    return finished;
}

uint64_t FlashSchedule::Drain(uint64_t at, std::vector<Finished>* finished) {
    std::vector<Finished> done = RunUntil(UINT64_MAX);
    if (finished) finished->insert(finished->end(), done.begin(), done.end());
    // The result is not before `at`, even when the flash went idle earlier.
    return std::max(clock_, at);
}

uint64_t FlashSchedule::IdleAt(uint64_t at) const {
    // A copy is drained, so the real queue and clock stay as they were.
    FlashSchedule copy = *this;
    return copy.Drain(at, nullptr);
}

uint64_t FlashSchedule::NextEvent() const {
    if (jobs_.empty()) return UINT64_MAX;
    // With a job running, its end is next; otherwise the next decision time, which is not before
    // `clock_`.
    if (jobs_.front().running) return jobs_.front().end;
    uint64_t earliest = UINT64_MAX;
    for (const Job& job : jobs_) earliest = std::min(earliest, job.ready);
    return std::max(clock_, earliest);
}

}  // namespace devsim
