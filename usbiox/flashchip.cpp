#include "usbiox/flashchip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/bounds.h"

namespace usbiox {
namespace {

constexpr uint8_t kWip = 0x01;
constexpr uint8_t kWel = 0x02;
constexpr uint8_t kBlockProtect = 0x3C;
constexpr uint8_t kStatusProtect = 0x80;
constexpr uint32_t kPage = 256;

std::string Text(const char* what, uint32_t address) {
    char line[96];
    std::snprintf(line, sizeof line, "%s at 0x%06X", what, address);
    return line;
}

bool WriteAll(int fd, const uint8_t* data, size_t length, off_t offset) {
    while (length > 0) {
        ssize_t n = ::pwrite(fd, data, length, offset);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

FlashChip::FlashChip(const unsigned char* jedecId, uint32_t size) : memory_(size, 0xFF) {
    std::memcpy(jedec_, jedecId, sizeof jedec_);
}

FlashChip::~FlashChip() {
    if (fd_ >= 0) ::close(fd_);
}

uint8_t FlashChip::Status() const {
    return static_cast<uint8_t>(status_ | (wel_ ? kWel : 0) | (busyLeft_ > 0 ? kWip : 0));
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
    if (ok && static_cast<uint64_t>(st.st_size) == memory_.size()) {
        ok = ::pread(fd, memory_.data(), memory_.size(), 0) == static_cast<ssize_t>(memory_.size());
    } else if (ok) {
        std::fill(memory_.begin(), memory_.end(), 0xFF);
        ok = ::ftruncate(fd, 0) == 0 && WriteAll(fd, memory_.data(), memory_.size(), 0);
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
    if (fd_ >= 0) WriteAll(fd_, memory_.data() + address, length, address);
}

void FlashChip::Busy(int kind) { busyLeft_ = busyPolls_[kind]; }

uint32_t FlashChip::Address(const uint8_t* mosi, std::vector<std::string>& violations) {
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
    wel_ = false;
    if (status_ & kBlockProtect) {
        violations.push_back(Text((std::string(what) + " of a protected area").c_str(), address));
        return false;
    }
    return true;
}

void FlashChip::Transfer(uint8_t* frame, size_t length, std::vector<std::string>& violations) {
    if (frame == nullptr || length == 0) {
        violations.push_back("empty frame");
        return;
    }
    std::vector<uint8_t> mosi(frame, frame + length);
    std::memset(frame, 0xFF, length);
    uint8_t op = mosi[0];
    if (busyLeft_ > 0 && op != 0x05) {
        // Ignored while busy; a write disable then is harmless (the latch clears at the end anyway).
        if (op != 0x04) {
            char line[64];
            std::snprintf(line, sizeof line, "command 0x%02X while busy", op);
            violations.push_back(line);
        }
        return;
    }
    auto exact = [&](size_t n) {
        if (length == n) return true;
        char line[64];
        std::snprintf(line, sizeof line, "malformed frame 0x%02X of %zu bytes", op, length);
        violations.push_back(line);
        return false;
    };
    auto atLeast = [&](size_t n) { return length >= n || exact(n); };
    switch (op) {
    case 0x05:
        ReadStatusFrame(frame, length);
        break;
    case 0x06:
        if (exact(1)) wel_ = true;
        break;
    case 0x04:
        if (exact(1)) wel_ = false;
        break;
    case 0x01:
        if (exact(2)) WriteStatusFrame(mosi.data(), length, violations);
        break;
    case 0x9F:
        if (silentIdReads_ > 0) {
            --silentIdReads_;
            break;
        }
        std::memcpy(frame + 1, jedec_, std::min<size_t>(sizeof jedec_, length - 1));
        break;
    case 0x4B:
        if (length > 1) frame[1] = static_cast<uint8_t>(cpId_ & 0xFF);
        if (length > 2) frame[2] = static_cast<uint8_t>(cpId_ >> 8);
        break;
    case 0x20:
    case 0x52:
    case 0xD8:
        if (exact(4)) EraseFrame(mosi.data(), length, violations);
        break;
    case 0x60:
    case 0xC7:
        if (exact(1) && MayModify("chip erase", 0, violations)) {
            Fill(0xFF);
            Busy(USBIOXCTL_BUSY_ERASE_CHIP);
        }
        break;
    case 0x02:
        if (atLeast(5)) ProgramFrame(mosi.data(), length, violations);
        break;
    case 0x0B:
        if (atLeast(5)) ReadFrame(mosi.data(), frame, length, violations);
        break;
    default: {
        char line[64];
        std::snprintf(line, sizeof line, "unknown command 0x%02X", op);
        violations.push_back(line);
    }
    }
}

void FlashChip::ReadStatusFrame(uint8_t* miso, size_t length) {
    uint8_t status = Status();
    for (size_t i = 1; i < length; ++i) miso[i] = status;
    if (busyLeft_ > 0 && busyLeft_ != USBIOXCTL_FOREVER) --busyLeft_;
}

void FlashChip::WriteStatusFrame(const uint8_t* mosi, size_t, std::vector<std::string>& violations) {
    if (!wel_) {
        violations.push_back("write status without write enable");
        return;
    }
    wel_ = false;
    if ((status_ & kStatusProtect) && wpPin_) return;  // locked by the pin: refused
    status_ = mosi[1] & 0xFC;
    Busy(USBIOXCTL_BUSY_WRITE_STATUS);
}

void FlashChip::EraseFrame(const uint8_t* mosi, size_t, std::vector<std::string>& violations) {
    uint32_t address = Address(mosi, violations);
    if (!MayModify("erase", address, violations)) return;
    uint32_t block = mosi[0] == 0xD8 ? 0x10000 : mosi[0] == 0x52 ? 0x8000 : 0x1000;
    int kind = mosi[0] == 0xD8 ? USBIOXCTL_BUSY_ERASE_64K
             : mosi[0] == 0x52 ? USBIOXCTL_BUSY_ERASE_32K : USBIOXCTL_BUSY_ERASE_4K;
    if (address % block != 0) violations.push_back(Text("unaligned erase", address));
    uint32_t start = address - address % block;
    uint32_t length = std::min(block, Size() - start);
    std::fill_n(memory_.begin() + start, length, 0xFF);
    Persist(start, length);
    Busy(kind);
}

void FlashChip::ProgramFrame(const uint8_t* mosi, size_t length, std::vector<std::string>& violations) {
    uint32_t address = Address(mosi, violations);
    if (!MayModify("program", address, violations)) return;
    const uint8_t* data = mosi + 4;
    size_t count = length - 4;
    if (count > kPage) {
        violations.push_back(Text("program of more than a page", address));
        data += count - kPage;  // only the last page of bytes stays in the page buffer
        count = kPage;
    }
    uint32_t page = address & ~(kPage - 1);
    uint32_t offset = address & (kPage - 1);
    if (offset + count > kPage) violations.push_back(Text("page wrap", address));
    bool unerased = false;
    for (size_t i = 0; i < count; ++i) {
        uint8_t& cell = memory_[page + (offset + i) % kPage];
        if (data[i] & ~cell) unerased = true;
        cell &= data[i];
    }
    if (unerased) violations.push_back(Text("write to unerased bytes", address));
    Persist(page, kPage);
    Busy(USBIOXCTL_BUSY_PAGE_PROGRAM);
}

void FlashChip::ReadFrame(const uint8_t* mosi, uint8_t* miso, size_t length, std::vector<std::string>& violations) {
    uint32_t address = Address(mosi, violations);
    for (size_t i = 5; i < length; ++i) miso[i] = memory_[(address + (i - 5)) % Size()];
}

}  // namespace usbiox
