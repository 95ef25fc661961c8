/*
 * Carries out the boot-loader engine's flash steps through the CPtlFbt protocol object, with
 * progress and errors sent to its trace channel. Reads land in files through CPtlFile. File writes
 * check 4 KiB alignment and bound the byte range, then optionally erase in block-respecting
 * chunks. They write in one call and optionally compare a CRC32. The PartitionDevice overrides map
 * onto these steps with verify and erase turned on.
 */
#include "engine/fbtflash.h"

#include <cstdio>
#include <vector>

#include "engine/protocol/tolvane.h"
#include "image/fimbrel.h"
#include "platform/bounds.h"
#include "platform/debugsink.h"

namespace vantric {

namespace {

// Erase and write start addresses must be multiples of 4 KiB; lengths need not be.
constexpr uint32_t kEraseAlign = 4096;
constexpr uint32_t kBlock = 0x10000;
// Largest single erase request, used once the address sits on a 64 KiB boundary.
constexpr uint32_t kMaxEraseChunk = 0x80000;
constexpr uint32_t kReadRound = 1024;
// Register writes count 4-byte words, and trailing bytes short of a word are not sent.
constexpr uint32_t kRegisterWord = 4;

}  // namespace

// Passes text as the argument to "%s", so percent signs in it print as-is instead of being read as
// formats.
void FbtFlash::Trace(unsigned short level, const char* text) { fbt_.TRACE_INFO(level, "%s", text); }

int FbtFlash::CopyOnDevice(uint32_t destination, uint32_t source, uint32_t length) {
    return fbt_.FBT_FlashDataCopy(destination, source, length);
}

int FbtFlash::ReadImage(uint32_t address, uint32_t length, const char* path, bool round) {
    if (round && length % kReadRound != 0) length = ALIGN_BYTE(length, kReadRound);
    CPtlFile file;
    unsigned char* buffer = file.MallocFileBuffer(length);
    // A zero length may go on with a null buffer.
    if (buffer == nullptr && length != 0) {
        Trace(TRACE_LEVEL_ERROR, "Read flash error.");
        return 1;
    }
    Trace(TRACE_LEVEL_PROGRESS, "* Reading...");
    int result = fbt_.FBT_ReadFlash(address, buffer, length);
    if (result != 0) {
        Trace(TRACE_LEVEL_ERROR, "Read flash error.");
        return result;
    }
    result = file.WriteFlashFile(path, buffer, length);
    if (result != 0) Trace(TRACE_LEVEL_ERROR, "Save file error.");
    return result;
}

int FbtFlash::EraseFlash(uint32_t address, uint32_t length) {
    if (address % kEraseAlign != 0) {
        Trace(TRACE_LEVEL_ERROR, "Start address must be 4k*x.");
        return 1;
    }
    int result = 0;
    // A zero length erases nothing and returns 0.
    while (length != 0) {
        // From an unaligned start the first chunk stops at the next 64 KiB boundary, and later
        // chunks are 512 KiB. For example, address 0x3000 with length 0x90000 erases 0xD000, then
        // 0x80000 at 0x10000, then the last 0x3000. A failed chunk stops the loop, and the earlier
        // chunks stay erased.
        uint32_t chunk = address % kBlock != 0 ? kBlock - address % kBlock : kMaxEraseChunk;
        if (chunk > length) chunk = length;
        char line[48];
        std::snprintf(line, sizeof line, "addr: %08X, siz: %08X \n", address, chunk);
        plat::OutputDebugString(line);
        result = fbt_.FBT_EraseFlash(address, chunk);
        if (result != 0) break;
        address += chunk;
        length -= chunk;
    }
    return result;
}

int FbtFlash::WriteImage(uint32_t address, const char* path, uint32_t offset, uint32_t size, bool verify,
                         bool erase) {
    if (address % kEraseAlign != 0) {
        Trace(TRACE_LEVEL_ERROR, "Start address must be 4k*x.");
        return 1;
    }
    CPtlFile file;
    int result = file.LoadFlashFile(path, false);
    if (result != 0) {
        Trace(TRACE_LEVEL_ERROR, "Load file failed.");
        return result;
    }
    uint32_t length = file.GetFileLength();
    // An offset past the file would make the count wrap.
    if (offset > length) {
        Trace(TRACE_LEVEL_ERROR, "Load file failed.");
        return 1;
    }
    uint32_t count = length - offset;
    // Example: a 0x5000-byte file at offset 0x1000 gives count 0x4000. Size 0x2000 cuts that to
    // 0x2000, while size 0 keeps 0x4000.
    if (size != 0 && size < count) count = size;
    // Refuses a range whose end would pass 4 GiB, so address plus count may not exceed 2^32.
    if (!plat::Fits(address, count, UINT32_MAX + uint64_t{1})) {
        Trace(TRACE_LEVEL_ERROR, "Write flash error.");
        return 1;
    }
    if (erase) {
        Trace(TRACE_LEVEL_PROGRESS, "* Erasing...");
        // Erases exactly the bytes about to be written.
        result = EraseFlash(address, count);
        if (result != 0) {
            Trace(TRACE_LEVEL_ERROR, "Erase flash error.");
            return result;
        }
    }
    Trace(TRACE_LEVEL_PROGRESS, "* Writing...");
    result = fbt_.FBT_WriteFlash(address, file.GetFileBuffer() + offset, count);
    if (result != 0) {
        Trace(TRACE_LEVEL_ERROR, "Write flash error.");
        return result;
    }
    if (verify) {
        // The device's check is given the CRC32 of the same file slice that was written.
        result = fbt_.FBT_FlashCheck(address, count, file.GetFileCRC32(offset, count));
        if (result != 0) {
            Trace(TRACE_LEVEL_ERROR, "Check flash error.");
            return result;
        }
    }
    return 0;
}

int FbtFlash::WriteRegs(uint32_t address, const char* path, uint32_t offset) {
    CPtlFile file;
    int result = file.LoadFlashFile(path, false);
    if (result != 0 || offset > file.GetFileLength()) {
        Trace(TRACE_LEVEL_ERROR, "Load file failed.");
        return result != 0 ? result : 1;
    }
    Trace(TRACE_LEVEL_PROGRESS, "* Writing...");
    // Example: 10 bytes past offset give 2 words, and the last 2 bytes are dropped. No address
    // alignment is checked here.
    result = fbt_.FBT_WriteRegsV2(address, (file.GetFileLength() - offset) / kRegisterWord,
                                  file.GetFileBuffer() + offset);
    if (result != 0) Trace(TRACE_LEVEL_ERROR, "Write flash error.");
    return result;
}

}  // namespace vantric
