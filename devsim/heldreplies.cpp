#include "devsim/heldreplies.h"

#include <algorithm>

namespace devsim {

void HeldReplies::Hold(uint64_t job, BootReply reply, uint64_t arrival) {
    entries_[job] = Entry {std::move(reply), arrival};
}

std::vector<HeldReplies::Released> HeldReplies::Finish(const std::vector<FlashSchedule::Finished>& finished) {
    for (const FlashSchedule::Finished& f : finished) {
        auto it = entries_.find(f.id);
        if (it == entries_.end()) continue;
        it->second.done = true;
        it->second.at = f.at;
    }
    std::vector<Released> out;
    uint64_t ahead = 0;
    while (!entries_.empty() && entries_.begin()->second.done) {
        Entry& entry = entries_.begin()->second;
        ahead = std::max(ahead, entry.at);
        out.push_back(Released {std::move(entry.reply), entry.arrival, ahead});
        entries_.erase(entries_.begin());
    }
    return out;
}

bool HeldReplies::Holds(uint16_t session, uint8_t sequence) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
        return e.second.reply.frame.session == session && e.second.reply.frame.sequence == sequence;
    });
}

}  // namespace devsim
