#pragma once
// What the device did, in order: each request it served with its addresses, length and result.
// Tests assert on it; the program prints it when asked.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "devsim/export.h"

namespace devsim {

enum class OpKind {
    Connect,
    Identify,     // boot version, registers, flash id, flash select
    ReadProtect,
    ReadFlash,
    WriteFlash,
    EraseFlash,
    CheckFlash,
    CopyFlash,
    Key,
    Otp,
    BaudSwitch,
    Reset,
    EnterDfu,
    TestCall,
    Other,
};

DEVSIM_API const char* OpKindName(OpKind kind);

struct OpRecord {
    OpKind kind = OpKind::Other;
    uint32_t address = 0;  // destination for a copy, rate for a baud switch, id for a key
    uint32_t length = 0;
    uint32_t source = 0;   // copy source; the CRC a check answered; the register bank
    int status = 0;        // the status answered (0 success)
    std::string note;      // command name or why a request was refused

    bool operator==(const OpRecord&) const = default;
};

DEVSIM_API std::string FormatOp(const OpRecord& op);

class DEVSIM_API OperationLog {
public:
    void Add(OpRecord op);
    std::vector<OpRecord> Records() const;
    // The records of one kind, in order.
    std::vector<OpRecord> Of(OpKind kind) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<OpRecord> records_;
};

}  // namespace devsim
