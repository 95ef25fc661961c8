/*
 * Drives a SPI NOR flash through the spi_read and spi_write frames of CspiBase, and every method
 * returns 0 for done and 1 for failed. Erase, program and status writes each set write-enable
 * first and then poll the busy bit through WaitReady, which also reports progress. EraseEx and
 * WriteEx clear the block protection first and set it again at the end. Progress goes through
 * SetPos to the registered callback or to the parent window, and texts go through SetLog. Both
 * registrations share one context pointer, and the last registration sets it.
 */
#include "spiprog/spiimpl.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <new>
#include <vector>

#include "internal/spinor.h"
#include "platform/clock.h"
#include "platform/textformat.h"
#include "spiprog/kspidiag.h"
#include "usbiox/usbiox.h"

namespace {

using spinor::kStatusBlockProtect;
using spinor::kStatusProtect;

// kChunk is the largest piece one fast read may carry; both ReadEx and _readArea split longer
// areas into pieces of this size.
constexpr unsigned kPage = spinor::kPageSize;
constexpr unsigned kChunk = 3840;
constexpr unsigned kSector = spinor::kSectorSize;
constexpr unsigned kBlock32 = spinor::kBlock32Size;
constexpr unsigned kBlock64 = spinor::kBlock64Size;

// Scales only size the busy limit in WaitReady, max(2000, scale / 50) ms: a page gets 2000 ms, a
// status write 2000, a 4 KiB sector 4000, a 32 KiB block 12000, a 64 KiB block 19000 and a chip
// erase 560000.
constexpr unsigned kScalePage = 3000;
constexpr unsigned kScaleStatus = 40000;
constexpr unsigned kScale4K = 200000;
constexpr unsigned kScale32K = 600000;
constexpr unsigned kScale64K = 950000;
constexpr unsigned kScaleChip = 28000000;

constexpr uint32_t kPollMs = 100;
// The busy limit: scale / 50 ms, at least 2 s. A chip erase (scale 28000000) may take 560 s,
// which covers the slowest chip erase of a 16 MiB part.
constexpr uint32_t kMinBusyMs = 2000;
constexpr uint32_t kBusyDivisor = 50;

// The share done, rounded toward 100; total must not be 0. For example, 6160 left of 10000 gives
// 100 - 61 = 39.
int Percent(uint64_t remaining, uint64_t total) {
    return static_cast<int>(100 - remaining * 100 / total);
}

}  // namespace

CspiImpl::CspiImpl() : m_pContext(nullptr), m_pProgressCallback(nullptr), m_pInfoCallback(nullptr) {}

CspiImpl::~CspiImpl() {
    m_pContext = nullptr;
    m_pProgressCallback = nullptr;
    m_pInfoCallback = nullptr;
}

void CspiImpl::RegisterCallbackForProgress(ProgressCallback fn, void* context) {
    m_pProgressCallback = fn;
    m_pContext = context;
}

void CspiImpl::RegisterCallbackForErrorInfo(InfoCallback fn, void* context) {
    m_pInfoCallback = fn;
    m_pContext = context;
}

long CspiImpl::ReadMid(unsigned char* out) {
    // Up to two rounds. If ParseMid rejects the reply, the device is reset and the read is retried
    // after 10 ms; a reset that returns 0 fails the call.
    for (int round = 0; round < 2; ++round) {
        unsigned char buf[6];
        if (spi_read(spinor::kReadJedecId, buf, sizeof buf) != 0) {
            KSPI_ERROR_TRACE("read mid is failed.\n");
            return 1;
        }
        // The five bytes after the first reply byte reach out even when ParseMid rejects them.
        if (out != nullptr) std::copy(buf + 1, buf + 6, out);
        if (ParseMid(buf + 1)) return 0;
        if (USBIO_ResetDevice(static_cast<unsigned>(m_nIndex)) == 0) return 1;
        KSPI_WAIT_TIME(10);
    }
    return 0;
}

long CspiImpl::_readTwo(unsigned char op, unsigned char* reply, const char* error) {
    unsigned char buf[3];
    if (spi_read(op, buf, sizeof buf) != 0) {
        KSPI_ERROR_TRACE("%s", error);
        return 1;
    }
    // Byte 0 of the reply frame is skipped; the two bytes after it are the answer.
    reply[0] = buf[1];
    reply[1] = buf[2];
    return 0;
}

long CspiImpl::ReadCPId(unsigned char* out) {
    unsigned char id[2];
    if (_readTwo(spinor::kReadUniqueId, id, "read cpid is failed.\n") != 0) return 1;
    // The first reply byte is the low byte, so the bytes 0x34 and 0x12 give 0x1234.
    m_nCpId = static_cast<unsigned short>(id[0] + 256 * id[1]);
    if (out != nullptr) std::copy(id, id + 2, out);
    return 0;
}

long CspiImpl::ReadStatus(unsigned char* out) {
    unsigned char status[2];
    if (_readTwo(spinor::kReadStatus, status, "read mid is failed.\n") != 0) return 1;
    if (out != nullptr) std::copy(status, status + 2, out);
    return 0;
}

long CspiImpl::SetWriteEnable(int on) {
    // Only 1 enables writing; any other value sends write-disable.
    unsigned char buf[1] = {on == 1 ? spinor::kWriteEnable : spinor::kWriteDisable};
    if (spi_write(buf, 1) != 0) {
        KSPI_ERROR_TRACE("set write enable is failed.\n");
        return 1;
    }
    return 0;
}

long CspiImpl::WriteStatus(unsigned char* status) {
    SetWriteEnable(1);
    // Only status[0] is sent; it is placed after a zero byte in the two-byte frame.
    unsigned char buf[2] = {0, status[0]};
    if (spi_write(spinor::kWriteStatus, buf, 2) != 0) {
        KSPI_ERROR_TRACE("write status is failed.\n");
        return 1;
    }
    SetWriteEnable(0);
    return WaitReady(kScaleStatus);
}

long CspiImpl::WaitReady(unsigned int scale) {
    uint32_t start = plat::TimeGetTime();
    // span only scales the progress figure; a scale of 0 returns at once, which also keeps the
    // division below from being by zero.
    uint32_t span = 12u * scale;
    if (span == 0) return 1;
    uint32_t limit = std::max(kMinBusyMs, scale / kBusyDivisor);
    for (;;) {
        unsigned char status[2];
        if (ReadStatus(status) != 0) return 1;
        if ((status[0] & spinor::kStatusBusy) == 0) return 0;
        // Unsigned subtraction keeps the elapsed time right even when the millisecond clock wraps.
        if (plat::TimeGetTime() - start >= limit) return 1;
        KSPI_WAIT_TIME(kPollMs);
        uint32_t percent = (plat::TimeGetTime() - start) * 100u / span;
        if (percent != 0) SetPos(static_cast<int>(percent));
    }
}

long CspiImpl::_setProtect(bool on) {
    unsigned char status[2];
    if (ReadStatus(status) != 0) return 1;
    unsigned char value = status[0];
    bool changed = false;
    // The protect bit is always cleared, whatever on asks for.
    if (value & kStatusProtect) {
        value &= static_cast<unsigned char>(~kStatusProtect);
        changed = true;
    }
    // The block-protect bits are changed only when they differ from the target (all set for on,
    // all clear for off), and the status is written only when a bit actually changed.
    bool protectBits = on ? (value & kStatusBlockProtect) != kStatusBlockProtect : (value & kStatusBlockProtect) != 0;
    if (protectBits) {
        value = on ? static_cast<unsigned char>(value | kStatusBlockProtect)
                   : static_cast<unsigned char>(value & ~kStatusBlockProtect);
        changed = true;
    }
    if (changed && WriteStatus(&value) != 0) return 1;
    if (ReadStatus(status) != 0) return 1;
    // The status is read back, and any protect bit still set counts as failure, even when nothing
    // was written.
    return (status[0] & kStatusProtect) ? 1 : 0;
}

long CspiImpl::SetGlobalProtect(int on) { return _setProtect(on == 1); }

long CspiImpl::Erase() {
    _setProtect(false);
    SetLog(0, "* ERASE FLASH");
    SetWriteEnable(1);
    // The chip-erase opcode depends on m_nManufacturerId.
    unsigned char buf[1] = {spinor::ChipEraseOpcode(m_nManufacturerId)};
    if (spi_write(buf, 1) != 0) {
        KSPI_ERROR_TRACE("erase chip is failed.\n");
        return 1;
    }
    long result = WaitReady(kScaleChip);
    _setProtect(true);
    return result;
}

long CspiImpl::EraseBlock(unsigned char op, unsigned int blockSize, unsigned int scale, unsigned int* address,
                          unsigned int* length) {
    // The 4 KiB size also takes a rest shorter than a block, so nothing of the area stays unerased.
    const bool takesRest = blockSize == kSector;
    const unsigned int total = *length;
    // A size larger than the length returns 0 without sending anything, so _eraseSectors can move
    // on to the next smaller size.
    if (blockSize == 0 || total == 0 || (*length < blockSize && !takesRest)) return 0;
    do {
        SetWriteEnable(1);
        unsigned char buf[4];
        if (spi_write(op, *address, buf, sizeof buf) != 0) {
            KSPI_ERROR_TRACE("erase chip is failed.\n");
            return 1;
        }
        long waited = WaitReady(scale);
        if (waited != 0) return waited;
        *length -= std::min(blockSize, *length);
        *address += blockSize;
        // Progress counts against the length this call started with.
        int percent = Percent(*length, total);
        if (percent != 0) SetPos(percent);
    } while (takesRest ? *length > 0 : *length >= blockSize);
    return 0;
}

long CspiImpl::_eraseSectors(unsigned int address, unsigned int length) {
    // Sectors up to the first 64 KiB boundary, then 64 KiB blocks, one 32 KiB block and sectors:
    // every command addresses a block aligned to its size.
    // address is sector-aligned; length may end inside a sector.
    unsigned int head = std::min(length, (kBlock64 - address % kBlock64) % kBlock64);
    // For example, address 0x3000 with length 0x20000 gives head 53248 (13 sectors); one 64 KiB
    // block follows at 0x10000 and leaves 12288 bytes. The 32 KiB step is too large for that and
    // sends nothing, so three sectors finish the job. After the 64 KiB loop the address sits on a
    // 64 KiB boundary, so the one 32 KiB block is aligned.
    if (head > 0) {
        unsigned int left = head;
        // left is a copy, so the sectors' own progress counts against head, and length is reduced
        // by head here.
        long result = EraseBlock(spinor::kSectorErase, kSector, kScale4K, &address, &left);
        if (result != 0) return result;
        length -= head;
    }
    long result = EraseBlock(spinor::kBlockErase64, kBlock64, kScale64K, &address, &length);
    if (result == 0) result = EraseBlock(spinor::kBlockErase32, kBlock32, kScale32K, &address, &length);
    if (result == 0) result = EraseBlock(spinor::kSectorErase, kSector, kScale4K, &address, &length);
    return result;
}

long CspiImpl::EraseEx(unsigned int address, unsigned int length) {
    const uint64_t end = uint64_t{address} + length;
    // The area is widened to whole sectors. For example, address 5000 with length 3000 gives first
    // 4096, end 8000 and last 8192, so 904 head bytes and 192 tail bytes are kept.
    const uint64_t first = address & ~uint64_t{kSector - 1};
    const uint64_t last = (end + kSector - 1) & ~uint64_t{kSector - 1};
    // An area that reaches past the 32-bit address range after rounding up is refused before
    // anything is sent.
    if (last > UINT32_MAX) {
        KSPI_ERROR_TRACE("erase chip is failed.\n");
        return 1;
    }
    if (length == 0) {
        // A zero length only passes through unprotect and protect, and returns 0.
        _setProtect(false);
        _setProtect(true);
        return 0;
    }
    // Bytes of the first and last sector that lie outside the area are read first and put back.
    const unsigned int headLength = static_cast<unsigned int>(address - first);
    const unsigned int tailLength = static_cast<unsigned int>(last - end);
    // The extra byte gives each buffer a usable pointer even when its length is 0.
    std::vector<unsigned char> head(headLength + 1), tail(tailLength + 1);
    _setProtect(false);
    long result = 0;
    if (_readArea(static_cast<unsigned int>(first), head.data(), headLength) != 0 ||
        _readArea(static_cast<unsigned int>(end), tail.data(), tailLength) != 0) {
        KSPI_ERROR_TRACE("Read is failed.\n");
        result = 1;
    }
    // The sector steps take a rest shorter than a sector, so the area's own length carries the
    // progress figures.
    if (result == 0) result = _eraseSectors(static_cast<unsigned int>(first), static_cast<unsigned int>(end - first));
    // The kept bytes are written back without progress reports. Since the sectors were just
    // erased, all-0xFF pieces are skipped.
    if (result == 0 && (_programArea(static_cast<unsigned int>(first), head.data(), headLength, false) != 0 ||
                        _programArea(static_cast<unsigned int>(end), tail.data(), tailLength, false) != 0)) {
        KSPI_ERROR_TRACE("Write is failed.\n");
        result = 1;
    }
    _setProtect(true);
    return result;
}

long CspiImpl::EraseEx(unsigned int length) { return EraseEx(0, length); }

long CspiImpl::_programArea(unsigned int address, unsigned char* data, unsigned int length, bool report) {
    // Pieces end at page boundaries, so no page program wraps inside its page.
    unsigned int remaining = length;
    while (remaining > 0) {
        // For example, an address 10 bytes before a page boundary gives a first piece of 10 bytes,
        // and whole pages follow from there.
        unsigned int piece = std::min(remaining, kPage - address % kPage);
        if (IsMustWrite(data, piece) && WritePage(address, data, piece) != 0) return 1;
        address += piece;
        data += piece;
        remaining -= piece;
        if (report) {
            // The last piece always reports 100.
            int percent = remaining == 0 ? 100 : Percent(remaining, length);
            if (percent != 0) SetPos(percent);
        }
    }
    return 0;
}

long CspiImpl::WriteEx(unsigned int address, unsigned char* data, unsigned int length) {
    _setProtect(false);
    long result = 0;
    if (_programArea(address, data, length, true) != 0) {
        KSPI_ERROR_TRACE("Write is failed.\n");
        result = 1;
    }
    _setProtect(true);
    return result;
}

long CspiImpl::WriteEx(unsigned char* data, unsigned int length) { return WriteEx(0, data, length); }

long CspiImpl::WritePage(unsigned int address, unsigned char* data, unsigned int length) {
    SetWriteEnable(1);
    unsigned char* buf = new (std::nothrow) unsigned char[size_t{length} + 8];
    if (buf == nullptr) return 1;
    // kAddressedHeader bytes are left free in front of the data, and the length passed to
    // spi_write includes them.
    std::copy(data, data + length, buf + spinor::kAddressedHeader);
    long sent = spi_write(spinor::kPageProgram, address, buf, length + spinor::kAddressedHeader);
    delete[] buf;
    if (sent != 0) {
        KSPI_ERROR_TRACE("write buffer is failed.\n");
        return 1;
    }
    return WaitReady(kScalePage);
}

long CspiImpl::_readArea(unsigned int address, unsigned char* buf, unsigned int length) {
    // Unlike ReadEx, this reports neither progress nor a trace; EraseEx uses it for the bytes it
    // keeps.
    for (unsigned int done = 0; done < length;) {
        unsigned int piece = std::min(length - done, kChunk);
        if (ReadSector(address + done, buf + done, piece) != 0) return 1;
        done += piece;
    }
    return 0;
}

long CspiImpl::ReadEx(unsigned int address, unsigned char* buf, unsigned int length) {
    unsigned int remaining = length;
    // For example, with length 10000, the two full chunks report 39 and then 77, and the 2320-byte
    // rest is read before 100 is set. A length that is a multiple of kChunk reaches 100 through
    // Percent, and a length of 0 returns 0 with no report.
    while (remaining >= kChunk) {
        if (ReadSector(address, buf, kChunk) != 0) {
            KSPI_ERROR_TRACE("Read is failed.\n");
            return 1;
        }
        address += kChunk;
        buf += kChunk;
        remaining -= kChunk;
        int percent = Percent(remaining, length);
        if (percent != 0) SetPos(percent);
    }
    if (remaining == 0) return 0;
    long result = ReadSector(address, buf, remaining);
    if (result != 0) KSPI_ERROR_TRACE("Read is failed.\n");
    SetPos(100);
    return result;
}

long CspiImpl::ReadEx(unsigned char* buf, unsigned int length) { return ReadEx(0, buf, length); }

long CspiImpl::ReadSector(unsigned int address, unsigned char* buf, unsigned int length) {
    unsigned char* frame = new (std::nothrow) unsigned char[size_t{length} + 8];
    if (frame == nullptr) return 1;
    // The reply carries kFastReadHeader leading bytes ahead of the data, and they are skipped when
    // the data is copied out.
    long result = spi_read(spinor::kFastRead, address, frame, length + spinor::kFastReadHeader);
    if (result != 0) KSPI_ERROR_TRACE("read is failed.\n");
    std::copy(frame + spinor::kFastReadHeader, frame + spinor::kFastReadHeader + length, buf);
    delete[] frame;
    return result;
}

bool CspiImpl::IsMustWrite(unsigned char* data, unsigned int length) {
    return std::any_of(data, data + length, [](unsigned char b) { return b != 0xFF; });
}

void CspiImpl::SetPos(int percent) {
    // When a context is registered, only the progress callback is used, and no window message is
    // sent even if that callback is null. Because RegisterCallbackForErrorInfo also sets the
    // context, registering that callback alone stops the window messages.
    if (percent == 0) return;
    if (m_pContext != nullptr) {
        if (m_pProgressCallback != nullptr) m_pProgressCallback(percent, m_pContext);
        return;
    }
    if (GlobalSpiParentHandle != nullptr) {
        // The percent travels in wParam.
        plat::SendMessage(GlobalSpiParentHandle, KSPI_MSG_HANDLE_PROGRESS, static_cast<uintptr_t>(percent), 0);
    }
}

void CspiImpl::SetLog(int level, const char* format, ...) {
    // With no info callback, the text is never formatted.
    if (m_pInfoCallback == nullptr) return;
    va_list args;
    va_start(args, format);
    std::string text = plat::VFormat(255, format, args);
    va_end(args);
    m_pInfoCallback(text.data(), static_cast<unsigned short>(level), m_pContext);
}
