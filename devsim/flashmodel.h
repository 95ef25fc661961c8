#pragma once
// A NOR flash kept in a file: programming only clears bits, erasing sets whole 4 KiB sectors back
// to 0xFF. The file is mapped, so every change lands in it and a device keeps its contents
// between runs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devsim/export.h"
#include "tolvane/wire/commands.h"

namespace devsim {

constexpr uint32_t kSectorSize = wire::kEraseSector;
constexpr uint32_t kBlockSize = wire::kEraseBlock;
constexpr uint32_t kMaxEraseLength = wire::kMaxEraseLength;

// How an erase request stands against the boot loader's rules.
enum class EraseRule {
    Allowed,
    Unaligned,      // address not a multiple of 4 KiB
    TooLong,        // more than 0x80000 bytes
    CrossesBlock,   // from an address inside a 64 KiB block past the block's end
    OutOfRange,     // beyond the end of the flash
};

DEVSIM_API const char* EraseRuleText(EraseRule rule);

class DEVSIM_API FlashModel {
public:
    FlashModel() = default;
    ~FlashModel();
    FlashModel(const FlashModel&) = delete;
    FlashModel& operator=(const FlashModel&) = delete;

    // Maps path (created all 0xFF when absent) as a flash of size bytes; an empty path keeps the
    // flash in memory only. A file of another size is refused. Empty text on success, else why.
    std::string Open(const std::string& path, uint32_t size);
    void Close();
    bool IsOpen() const { return data_ != nullptr; }
    uint32_t Size() const { return size_; }

    bool InRange(uint32_t address, uint32_t length) const;
    bool Read(uint32_t address, uint8_t* out, uint32_t length) const;
    // New contents are old AND data.
    bool Program(uint32_t address, const uint8_t* data, uint32_t length);
    static EraseRule CheckErase(uint32_t address, uint32_t length, uint32_t flashSize);
    // An erase that keeps the rules; sets every 4 KiB sector the range touches to 0xFF.
    EraseRule Erase(uint32_t address, uint32_t length);
    // Erases the sectors the range touches without the request rules (device-internal steps).
    bool EraseSectors(uint32_t address, uint32_t length);
    // Erases the destination's sectors, then copies: afterwards destination equals source.
    bool Copy(uint32_t destination, uint32_t source, uint32_t length);
    // Puts bytes in as they are, as a device leaves the factory with them.
    bool Overwrite(uint32_t address, const uint8_t* data, uint32_t length);
    bool Crc32(uint32_t address, uint32_t length, uint32_t* crc) const;

    std::vector<uint8_t> Dump() const;
    const uint8_t* Data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    int lockFd_ = -1;  // the flash file, held locked while mapped
};

}  // namespace devsim
