/*
 * Emulates the flash chip one chip-select frame at a time. Transfer keeps a copy of the sent bytes
 * and presets the reply to 0xFF. It refuses everything but status reads while busy, finds the
 * opcode in a static command table, checks the frame length and calls the handler through a member
 * pointer. Handlers that change memory first pass MayModify, which consumes the write-enable
 * latch. They then write the change through to the contents file with Persist and start a busy
 * period with Busy, which status-read frames count down one poll per frame.
 */
#include "usbiox/flashchip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "internal/spinor.h"
#include "platform/bounds.h"
#include "platform/fd.h"

namespace usbiox {
namespace {

using spinor::kStatusProtect;
constexpr uint32_t kPage = spinor::kPageSize;

std::string Text(const char* what, uint32_t address) {
    char line[96];
    std::snprintf(line, sizeof line, "%s at 0x%06X", what, address);
    return line;
}

}  // namespace

FlashChip::FlashChip(const unsigned char* jedecId, uint32_t size) : memory_(size, 0xFF) {
    std::memcpy(jedec_, jedecId, sizeof jedec_);
}

FlashChip::~FlashChip() {
    if (fd_ >= 0) ::close(fd_);
}

uint8_t FlashChip::Status() const {
    // status_ keeps only bits 2-7, so each read adds WEL from the latch and busy from the
    // remaining busy polls.
    return static_cast<uint8_t>(status_ | (wel_ ? spinor::kStatusWriteEnable : 0) | (busyLeft_ > 0 ? spinor::kStatusBusy : 0));
}

bool FlashChip::ReadMemory(uint32_t address, uint8_t* out, uint32_t length) const {
    if (!plat::Fits(address, length, memory_.size())) return false;
    if (length == 0) return true;
    std::memcpy(out, memory_.data() + address, length);
    return true;
}

bool FlashChip::WriteMemory(uint32_t address, const uint8_t* data, uint32_t length) {
    if (!plat::Fits(address, length, memory_.size())) return false;
    if (length == 0) return true;
    std::memcpy(memory_.data() + address, data, length);
    Persist(address, length);
    return true;
}

void FlashChip::Fill(uint8_t value) {
    std::fill(memory_.begin(), memory_.end(), value);
    Persist(0, Size());
}

bool FlashChip::UseContentsFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // A file of exactly the chip's size is loaded. Any other size, including a new empty file, is
    // truncated and rewritten with the erased image, for example 4194304 bytes of 0xFF for a 4 MiB
    // chip.
    if (ok && static_cast<uint64_t>(st.st_size) == memory_.size()) {
        ok = plat::ReadAll(fd, memory_.data(), memory_.size());
    } else if (ok) {
        std::fill(memory_.begin(), memory_.end(), 0xFF);
        ok = ::ftruncate(fd, 0) == 0 && plat::WriteAll(fd, memory_.data(), memory_.size(), 0);
    }
    if (!ok) {
        ::close(fd);
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return true;
}

void FlashChip::Persist(uint32_t address, uint32_t length) {
    if (fd_ >= 0) plat::WriteAll(fd_, memory_.data() + address, length, address);
}

void FlashChip::Busy(int kind) { busyLeft_ = busyPolls_[kind]; }

uint32_t FlashChip::Address(const uint8_t* mosi, std::vector<std::string>& violations) {
    // Bytes 1-3 carry a 24-bit big-endian address. One beyond the chip is reported and wrapped, so
    // on a 4 MiB chip 0x500000 becomes 0x100000.
    uint32_t address = (uint32_t{mosi[1]} << 16) | (uint32_t{mosi[2]} << 8) | mosi[3];
    if (address >= Size()) {
        violations.push_back(Text("address beyond the chip", address));
        address %= Size();
    }
    return address;
}

bool FlashChip::MayModify(const char* what, uint32_t address, std::vector<std::string>& violations) {
    if (!wel_) {
        violations.push_back(Text((std::string(what) + " without write enable").c_str(), address));
        return false;
    }
    // The latch is consumed before the protection check. A refused command therefore still needs a
    // new write enable, just as each successful one does.
    wel_ = false;
    if (status_ & spinor::kStatusBlockProtect) {
        violations.push_back(Text((std::string(what) + " of a protected area").c_str(), address));
        return false;
    }
    return true;
}

// The commands the chip knows: a frame of exactly length bytes, or at least length when open.
struct FlashChip::Command {
    uint8_t opcode;
    size_t length;
    bool open;
    void (FlashChip::*run)(const Command&, Frame&);
    int busy = 0;  // the busy kind of a command that modifies the chip
};

const FlashChip::Command* FlashChip::FindCommand(uint8_t opcode) {
    static const Command kCommands[] = {
        {spinor::kReadStatus, 1, true, &FlashChip::ReadStatusFrame},
        {spinor::kWriteEnable, 1, false, &FlashChip::WriteEnableFrame},
        {spinor::kWriteDisable, 1, false, &FlashChip::WriteDisableFrame},
        {spinor::kWriteStatus, 2, false, &FlashChip::WriteStatusFrame, USBIOXCTL_BUSY_WRITE_STATUS},
        {spinor::kReadJedecId, 1, true, &FlashChip::JedecIdFrame},
        {spinor::kReadUniqueId, 1, true, &FlashChip::UniqueIdFrame},
        {spinor::kSectorErase, spinor::kAddressedHeader, false, &FlashChip::EraseFrame, USBIOXCTL_BUSY_ERASE_4K},
        {spinor::kBlockErase32, spinor::kAddressedHeader, false, &FlashChip::EraseFrame, USBIOXCTL_BUSY_ERASE_32K},
        {spinor::kBlockErase64, spinor::kAddressedHeader, false, &FlashChip::EraseFrame, USBIOXCTL_BUSY_ERASE_64K},
        {spinor::kChipErase, 1, false, &FlashChip::ChipEraseFrame, USBIOXCTL_BUSY_ERASE_CHIP},
        {spinor::kChipEraseAlt, 1, false, &FlashChip::ChipEraseFrame, USBIOXCTL_BUSY_ERASE_CHIP},
        {spinor::kPageProgram, spinor::kAddressedHeader + 1, true, &FlashChip::ProgramFrame, USBIOXCTL_BUSY_PAGE_PROGRAM},
        {spinor::kFastRead, spinor::kFastReadHeader, true, &FlashChip::ReadFrame},
    };
    for (const Command& c : kCommands)
        if (c.opcode == opcode) return &c;
    return nullptr;
}

void FlashChip::Transfer(uint8_t* frame, size_t length, std::vector<std::string>& violations) {
    if (frame == nullptr || length == 0) {
        violations.push_back("empty frame");
        return;
    }
    // The copy is needed because handlers write the reply into the same buffer while they still
    // read the sent bytes.
    std::vector<uint8_t> mosi(frame, frame + length);
    std::memset(frame, 0xFF, length);
    uint8_t op = mosi[0];
    char line[64];
    if (busyLeft_ > 0 && op != spinor::kReadStatus) {
        // Ignored while busy; a write disable then is harmless (the latch clears at the end anyway).
        if (op != spinor::kWriteDisable) {
            std::snprintf(line, sizeof line, "command 0x%02X while busy", op);
            violations.push_back(line);
        }
        return;
    }
    const Command* command = FindCommand(op);
    if (command == nullptr) {
        std::snprintf(line, sizeof line, "unknown command 0x%02X", op);
        violations.push_back(line);
        return;
    }
    if (command->open ? length < command->length : length != command->length) {
        std::snprintf(line, sizeof line, "malformed frame 0x%02X of %zu bytes", op, length);
        violations.push_back(line);
        return;
    }
    Frame f{mosi.data(), frame, length, violations};
    (this->*command->run)(*command, f);
}

void FlashChip::ReadStatusFrame(const Command&, Frame& f) {
    // The status is taken before the count-down, so the poll that ends the busy period still
    // reports busy. Every byte after the opcode repeats it, and a frame counts as one poll however
    // long it is.
    uint8_t status = Status();
    for (size_t i = 1; i < f.length; ++i) f.miso[i] = status;
    if (busyLeft_ > 0 && busyLeft_ != USBIOXCTL_FOREVER) --busyLeft_;
}

void FlashChip::WriteEnableFrame(const Command&, Frame&) { wel_ = true; }

void FlashChip::WriteDisableFrame(const Command&, Frame&) { wel_ = false; }

void FlashChip::WriteStatusFrame(const Command& command, Frame& f) {
    if (!wel_) {
        f.violations.push_back("write status without write enable");
        return;
    }
    wel_ = false;
    // With the protect bit set and the pin asserted, the write is dropped without a violation,
    // though the latch is already cleared.
    if ((status_ & kStatusProtect) && wpPin_) return;  // locked by the pin: refused
    // Bits 0 and 1 are masked off because WEL and busy come from the latch and busyLeft_.
    status_ = f.mosi[1] & 0xFC;
    Busy(command.busy);
}

void FlashChip::JedecIdFrame(const Command&, Frame& f) {
    if (silentIdReads_ > 0) {
        --silentIdReads_;
        return;
    }
    std::memcpy(f.miso + 1, jedec_, std::min<size_t>(sizeof jedec_, f.length - 1));
}

void FlashChip::UniqueIdFrame(const Command&, Frame& f) {
    if (f.length > 1) f.miso[1] = static_cast<uint8_t>(cpId_ & 0xFF);
    if (f.length > 2) f.miso[2] = static_cast<uint8_t>(cpId_ >> 8);
}

void FlashChip::EraseFrame(const Command& command, Frame& f) {
    uint32_t address = Address(f.mosi, f.violations);
    if (!MayModify("erase", address, f.violations)) return;
    uint32_t block = spinor::EraseBlockSize(command.opcode);
    if (address % block != 0) f.violations.push_back(Text("unaligned erase", address));
    // An unaligned erase is reported but still clears the whole block that contains the address:
    // with a block of 0x1000 bytes, an erase at 0x1234 clears 0x1000-0x1FFF. The length is cut at
    // the chip's end.
    uint32_t start = address - address % block;
    uint32_t length = std::min(block, Size() - start);
    std::fill_n(memory_.begin() + start, length, 0xFF);
    Persist(start, length);
    Busy(command.busy);
}

void FlashChip::ChipEraseFrame(const Command& command, Frame& f) {
    if (!MayModify("chip erase", 0, f.violations)) return;
    Fill(0xFF);
    Busy(command.busy);
}

void FlashChip::ProgramFrame(const Command& command, Frame& f) {
    uint32_t address = Address(f.mosi, f.violations);
    if (!MayModify("program", address, f.violations)) return;
    const uint8_t* data = f.mosi + spinor::kAddressedHeader;
    size_t count = f.length - spinor::kAddressedHeader;
    if (count > kPage) {
        f.violations.push_back(Text("program of more than a page", address));
        data += count - kPage;  // only the last page of bytes stays in the page buffer
        count = kPage;
    }
    // The masks assume kPage is a power of two. Bytes that run past the page end wrap to its
    // start, which is reported as a page wrap.
    uint32_t page = address & ~(kPage - 1);
    uint32_t offset = address & (kPage - 1);
    if (offset + count > kPage) f.violations.push_back(Text("page wrap", address));
    bool unerased = false;
    for (size_t i = 0; i < count; ++i) {
        uint8_t& cell = memory_[page + (offset + i) % kPage];
        // Programming can only clear bits, because the cell is ANDed with the data. A cell of 0x0F
        // given 0xF0 has data & ~cell = 0xF0, so it is reported as unerased and becomes 0x00.
        if (data[i] & ~cell) unerased = true;
        cell &= data[i];
    }
    if (unerased) f.violations.push_back(Text("write to unerased bytes", address));
    Persist(page, kPage);
    Busy(command.busy);
}

void FlashChip::ReadFrame(const Command&, Frame& f) {
    uint32_t address = Address(f.mosi, f.violations);
    // Reads need no write enable and wrap past the chip's end to address 0. The header bytes of
    // the reply stay 0xFF.
    for (size_t i = spinor::kFastReadHeader; i < f.length; ++i)
        f.miso[i] = memory_[(address + (i - spinor::kFastReadHeader)) % Size()];
}

}  // namespace usbiox
