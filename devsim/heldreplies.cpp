/*
 * HeldReplies keeps replies keyed by job id in an ordered map until their flash jobs finish. They
 * are released only in id order, so replies leave in the order their work was queued. Each
 * released reply carries its arrival time and a time no earlier than any reply ahead of it.
 * ReleaseAt predicts that time by running a copy of the schedule.
 */
#include "devsim/heldreplies.h"

#include <algorithm>

namespace devsim {

void HeldReplies::Hold(uint64_t job, BootReply reply, uint64_t arrival) {
    // Holding a second reply for the same job replaces the first.
    entries_[job] = Entry {std::move(reply), arrival};
}

std::vector<HeldReplies::Released> HeldReplies::Finish(const std::vector<FlashSchedule::Finished>& finished) {
    for (const FlashSchedule::Finished& f : finished) {
        auto it = entries_.find(f.id);
        // Finished jobs that no reply waits for are skipped.
        if (it == entries_.end()) continue;
        it->second.done = true;
        it->second.at = f.at;
    }
    std::vector<Released> out;
    uint64_t ahead = 0;
    // Only leading done entries leave; a done entry behind an unfinished one keeps waiting. For
    // example, if job 3 is done at 500 and job 4 at 400, both leave at 500.
    while (!entries_.empty() && entries_.begin()->second.done) {
        Entry& entry = entries_.begin()->second;
        ahead = std::max(ahead, entry.at);
        out.push_back(Released {std::move(entry.reply), entry.arrival, ahead});
        entries_.erase(entries_.begin());
    }
    return out;
}

std::optional<uint64_t> HeldReplies::ReleaseAt(uint16_t session, uint8_t sequence, const FlashSchedule& schedule) const {
    // The search scans linearly on session and sequence.
    auto target = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) {
        return e.second.reply.frame.session == session && e.second.reply.frame.sequence == sequence;
    });
    if (target == entries_.end()) return std::nullopt;
    FlashSchedule future = schedule;
    std::map<uint64_t, uint64_t> ends;
    for (const FlashSchedule::Finished& f : future.RunUntil(UINT64_MAX)) ends[f.id] = f.at;
    // It leaves after the replies ahead of it.
    uint64_t at = 0;
    for (auto it = entries_.begin(); it != std::next(target); ++it)
        at = std::max(at, it->second.done ? it->second.at : ends[it->first]);
    return at;
}

}  // namespace devsim
