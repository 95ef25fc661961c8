#pragma once
// Replies that wait for the flash: a write's until its pages are programmed, a copy's until its
// destination is written. They leave in the order of their requests, so that a reply to a later
// request tells the host that every earlier one has been answered.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "devsim/bootloader.h"
#include "devsim/flashschedule.h"

namespace devsim {

class HeldReplies {
public:
    struct Released {
        BootReply reply;
        uint64_t arrival;  // when the request was taken
        uint64_t at;       // when the reply may leave
    };

    // Holds the reply until flash job `job` is finished.
    void Hold(uint64_t job, BootReply reply, uint64_t arrival);
    // Marks jobs finished; the replies now free to leave, in request order, none before the one
    // ahead of it.
    std::vector<Released> Finish(const std::vector<FlashSchedule::Finished>& finished);
    // While the reply to that request of that session is held: when it will leave, if the
    // flash does the queued work and nothing new comes.
    std::optional<uint64_t> ReleaseAt(uint16_t session, uint8_t sequence, const FlashSchedule& schedule) const;
    bool Empty() const { return entries_.empty(); }
    void Clear() { entries_.clear(); }

private:
    struct Entry {
        BootReply reply;
        uint64_t arrival;
        bool done = false;
        uint64_t at = 0;
    };
    std::map<uint64_t, Entry> entries_;  // by job id: ids grow in request order
};

}  // namespace devsim
