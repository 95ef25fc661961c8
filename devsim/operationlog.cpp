/*
 * Names each operation kind, formats a record as one fixed-width text line, and keeps the records
 * in a vector behind a mutex so several threads can add and read. Records and Of return copies, so
 * a caller's vector does not change under later Adds.
 */
#include "devsim/operationlog.h"

#include <cstdio>

namespace devsim {

const char* OpKindName(OpKind kind) {
    switch (kind) {
        case OpKind::Connect: return "connect";
        case OpKind::Identify: return "identify";
        case OpKind::ReadProtect: return "read-protect";
        case OpKind::ReadFlash: return "read";
        case OpKind::WriteFlash: return "write";
        case OpKind::EraseFlash: return "erase";
        case OpKind::CheckFlash: return "check";
        case OpKind::CopyFlash: return "copy";
        case OpKind::Key: return "key";
        case OpKind::Otp: return "otp";
        case OpKind::BaudSwitch: return "baud";
        case OpKind::Reset: return "reset";
        case OpKind::EnterDfu: return "dfu";
        case OpKind::TestCall: return "test";
        case OpKind::Other: return "other";
    }
    // Reached for a value outside the listed kinds, such as one cast from an integer.
    return "other";
}

std::string FormatOp(const OpRecord& op) {
    // The fixed fields fit in 160 bytes; snprintf cuts anything longer, and the note is appended
    // as a std::string, so its length is not limited.
    char line[160];
    std::snprintf(line, sizeof line, "%-12s addr %08X len %08X src %08X status %d", OpKindName(op.kind),
                  op.address, op.length, op.source, op.status);
    return op.note.empty() ? std::string(line) : std::string(line) + " " + op.note;
}

void OperationLog::Add(OpRecord op) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(std::move(op));
}

std::vector<OpRecord> OperationLog::Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<OpRecord> OperationLog::Of(OpKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<OpRecord> out;
    for (const OpRecord& op : records_)
        if (op.kind == kind) out.push_back(op);
    return out;
}

void OperationLog::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

}  // namespace devsim
