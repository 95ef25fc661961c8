#pragma once
// The time the flash spends on its work, on a microsecond timeline. Erases and page programs are
// queued as the boot loader takes the requests and run one at a time: a program whose pages are
// erased goes before erase steps queued ahead for later blocks, so that the flash erases ahead
// while the next data arrives, but no job passes an earlier one over the same bytes.

#include <cstdint>
#include <deque>
#include <vector>

#include "devsim/deviceoptions.h"
#include "devsim/export.h"
#include "tolvane/wire/frame.h"

namespace devsim {

class DEVSIM_API FlashSchedule {
public:
    explicit FlashSchedule(const FlashTimings& timings) : timings_(timings) {}

    // The work of an allowed erase: a block erase for each whole 64 KiB block, a sector erase
    // for every other 4 KiB sector the range touches.
    uint64_t EraseMicros(uint32_t address, uint32_t length) const;
    // The work of programming data: one page program for each 256-byte page that holds a byte
    // other than 0xFF (a boot loader does not program blank pages).
    uint64_t ProgramMicros(uint32_t address, const uint8_t* data, uint32_t length) const;

    // Requests answered only once the queued work is done: they read the flash or restart.
    static bool WaitsForIdle(uint8_t command);
    // True when a write's data does not fit beside the queued data in a receive buffer of
    // `capacity` bytes.
    bool Overflows(const wire::Frame& request, uint32_t capacity) const;
    // Queues the work of an accepted erase or write taken at `at`; the id of a write's program
    // job (its reply waits for it), 0 for other requests.
    uint64_t QueueRequest(const wire::Frame& request, uint64_t at);

    // Queues work taken at time `at` (not before the times of earlier calls); returns its id.
    uint64_t QueueErase(uint32_t address, uint32_t length, uint64_t at);
    uint64_t QueueProgram(uint32_t address, const uint8_t* data, uint32_t length, uint64_t at);
    // Other work on a range that a reply waits for (a device-side copy), `micros` long.
    uint64_t QueueWork(uint32_t address, uint32_t length, uint64_t micros, uint64_t at);

    // Runs the queue up to time `until`; the ids finished (programs and other work a reply waits
    // for, not erases), with their ends.
    struct Finished {
        uint64_t id;
        uint64_t at;
    };
    std::vector<Finished> RunUntil(uint64_t until);
    // Runs every queued job (nothing new can come meanwhile); the time the flash is idle, not
    // before `at`.
    uint64_t Drain(uint64_t at, std::vector<Finished>* finished);
    // The time the flash will be idle if nothing new comes, not before `at`.
    uint64_t IdleAt(uint64_t at) const;
    // When the next program job ends, or the next decision falls (UINT64_MAX: nothing queued).
    uint64_t NextEvent() const;
    bool Idle() const { return jobs_.empty(); }
    // Bytes of queued program jobs not yet finished.
    uint64_t QueuedProgramBytes() const { return queuedBytes_; }

private:
    struct Job {
        uint64_t id;
        uint32_t address;
        uint32_t length;
        uint64_t micros;
        uint64_t ready;
        bool program;
        uint64_t bufferBytes;  // of the receive buffer, freed when the job ends
        bool running = false;
        uint64_t end = 0;
    };
    // Starts the job to run next at time `now` when there is one; false when none is ready.
    bool StartNext(uint64_t now);
    bool Blocked(size_t index) const;
    void Push(uint32_t address, uint32_t length, uint64_t micros, uint64_t at, bool program, uint64_t bufferBytes = 0);

    FlashTimings timings_;
    std::deque<Job> jobs_;
    uint64_t nextId_ = 1;
    uint64_t clock_ = 0;  // decisions up to here are made
    uint64_t queuedBytes_ = 0;
};

}  // namespace devsim
