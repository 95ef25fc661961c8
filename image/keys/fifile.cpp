/*
 * Loads, dumps, edits and writes back the SS and DS key pools of a key image. _parseECK checks the
 * global header's CRC-16, then reads the SS pool (descrambled with the header's encryption value)
 * and the DS pool (as stored) and records where each came from. LoadSS instead takes a whole file
 * as the SS pool. The get and set methods find a key header by id and go through ReadKey and
 * WriteKey, and SaveImage writes both pools back at the recorded positions.
 */
#include "image/keys/fifile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "image/keys/fileext.h"
#include "image/keys/fiheader.h"
#include "image/keys/keyheader.h"
#include "image/kimgstatus.h"
#include "image/kimgtrace.h"
#include "internal/crc.h"
#include "image/records/poolscramble.h"
#include "platform/bounds.h"
#include "platform/byteorder.h"
#include "platform/fileutil.h"

namespace {

// The DS pool may hold a copy at 0 and another 4096 bytes in; DsCopy uses the first one whose
// marker is present.
constexpr uint32_t kDSCopySize = 4096;
// DS key headers follow a 6-byte head of two marker bytes, the key count and its complement. The
// SS pool starts with just the count and its complement, so its headers start at 4.
constexpr uint32_t kDSHeadersAt = 6;
constexpr uint32_t kSSHeadersAt = 4;

bool FileLength(std::FILE* file, uint64_t* length) {
    struct stat st;
    // Only regular files pass, so st_size is the file's byte count.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *length = static_cast<uint64_t>(st.st_size);
    return true;
}

bool ReadAt(std::FILE* file, uint64_t offset, uint8_t* out, size_t n) {
    // An empty read or write succeeds without seeking, so a zero-length pool at any offset is
    // accepted.
    if (n == 0) return true;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, file) == n;
}

bool WriteAt(std::FILE* file, uint64_t offset, const uint8_t* data, size_t n) {
    if (n == 0) return true;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fwrite(data, 1, n, file) == n;
}

// Writes length bytes (zero-padded to the key's size) over the key of stored size s at o in buf;
// renews its CRC-16 unless the key already holds them.
long WriteKey(uint8_t* buf, uint32_t bound, const KeyHeaderFields& h, uint32_t base, const unsigned char* data,
              unsigned short length) {
    const uint64_t o = uint64_t{base} + h.offset;
    // The stored size counts the 2 CRC bytes after the data. A key of size 18 holds up to 16
    // bytes, so length 5 is written as 5 bytes and 11 zeros, and length 17 fails.
    if (!plat::Fits(o, h.size, bound) || h.size < 2 || length > h.size - 2) return KIMG_FAILED;
    if (data == nullptr && length != 0) return KIMG_FAILED;
    const uint32_t n = h.size - 2;
    std::vector<uint8_t> value(n, 0);
    if (length != 0) std::memcpy(value.data(), data, length);
    uint8_t* key = buf + o;
    // An unchanged key is left alone, keeping whatever CRC it had.
    if (std::memcmp(key, value.data(), n) == 0) return KIMG_OK;
    std::memcpy(key, value.data(), n);
    const uint16_t crc = CRC16_CALC(key, n);
    // The CRC is stored in the machine's own byte order, since memcpy copies the uint16_t as it
    // is.
    std::memcpy(key + n, &crc, 2);
    return KIMG_OK;
}

// Reads the key of stored size s at o in buf when it holds at least *length data bytes and fits
// capacity; *length := the key's data size either way.
long ReadKey(const uint8_t* buf, uint32_t bound, const KeyHeaderFields& h, uint32_t base, unsigned char* out,
             unsigned short* length, unsigned int* where, unsigned int capacity) {
    const uint64_t o = uint64_t{base} + h.offset;
    // *length enters as the least data the caller needs; a key with less fails before *length is
    // changed.
    if (length == nullptr || !plat::Fits(o, h.size, bound) || h.size < 2 || h.size - 2 < *length)
        return KIMG_FAILED;
    const uint32_t n = h.size - 2;
    *length = static_cast<unsigned short>(n);
    // The whole key or nothing: a key larger than the caller's room is refused, not cut.
    if (out != nullptr && n > capacity) return KIMG_FAILED;
    if (out != nullptr) std::memcpy(out, buf + o, n);
    // The offset reported is the header's own, relative to the pool copy and not to the buffer.
    if (where != nullptr) *where = h.offset;
    return KIMG_OK;
}

}  // namespace

CFiFile::CFiFile()
    : m_path{},
      m_encrypt(0),
      m_eckVersion(0),
      m_ssLength(0),
      m_dsLength(0),
      m_mainAddr(0),
      m_backupAddr(0),
      m_ssPosition(0),
      m_ssBackupPosition(0),
      m_dsPosition(0) {}

CFiFile::~CFiFile() = default;

long CFiFile::Load(const char* path) {
    if (path == nullptr) return KIMG_FAILED;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return KIMG_FAILED;
    const std::string ext = LowerExtension(path);
    long result = KIMG_FAILED;
    if (ext == ".kfi") {
        // Only .kfi files are parsed. For .nfi nothing is read, and the dumps below run over
        // whatever the buffers already hold.
        result = _parseECK(file);
        std::fclose(file);
        if (result != 0) return result;
    } else {
        std::fclose(file);
        if (ext != ".nfi") return KIMG_FAILED;
    }
    // Both dumps always run, and the SS result wins when it is an error.
    result = dumpPrintSS();
    const long ds = dumpPrintDS();
    return result != 0 ? result : ds;
}

long CFiFile::LoadSS(const char* path) {
    if (path == nullptr) return KIMG_FAILED;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return KIMG_FAILED;
    long result = _parseSS(file);
    std::fclose(file);
    return result != 0 ? result : dumpPrintSS();
}

long CFiFile::_parseSS(std::FILE* file) {
    // A bare pool file has no image positions, so the main, backup and SS positions are cleared,
    // and its contents are not descrambled.
    m_mainAddr = m_backupAddr = m_ssPosition = m_ssBackupPosition = 0;
    uint64_t length;
    if (!FileLength(file, &length) || length > UINT32_MAX) return KIMG_FAILED;
    _newBuffer(static_cast<uint32_t>(length));
    return ReadAt(file, 0, m_ssBuffer.data(), m_ssLength) ? KIMG_OK : KIMG_FAILED;
}

long CFiFile::_parseECK(std::FILE* file) {
    uint64_t fileLength;
    if (!FileLength(file, &fileLength)) return KIMG_FAILED;
    uint8_t head[kHeaderReadSize] = {};
    // A file shorter than kHeaderReadSize leaves the rest of head zero, and the CRC check below
    // decides whether it is accepted.
    if (!ReadAt(file, 0, head, std::min<uint64_t>(fileLength, kHeaderReadSize))) return KIMG_FAILED;
    _tagECKGlobalInfo g;
    std::memcpy(&g, head, sizeof g);
    // Encryption and version are kept before the CRC check, so they change even when the header is
    // rejected.
    m_encrypt = g.encryption;
    m_eckVersion = g.version;
    // The CRC-16 covers the 30 bytes from offset 24.
    if (CRC16_CALC(head + 24, 30) != g.global_crc16) return KIMG_FAILED;

    // Each pool runs to the next pool's start or the file's end, whichever comes first; a pool
    // that would end before it starts does not lie in the file.
    const uint64_t ssStart = uint64_t{g.main_addr} + g.ss_addr;
    // Worked example: main_addr 0x10000, ss_addr 0x1000 and sh_addr 0x3000 give SS from 0x11000 to
    // 0x13000 (8 KiB) when the file is that long.
    const uint64_t ssEnd = std::min(fileLength, uint64_t{g.main_addr} + g.sh_addr);
    const uint64_t dsStart = uint64_t{g.main_addr} + g.ds_addr;
    const uint64_t dsEnd = std::min(fileLength, uint64_t{g.main_addr} + g.dh_addr);
    if (ssEnd < ssStart || dsEnd < dsStart || ssEnd > UINT32_MAX || dsEnd > UINT32_MAX) return KIMG_FAILED;
    const uint64_t ssBackup = uint64_t{g.backup_addr} + g.ss_addr;

    m_mainAddr = g.main_addr;
    m_backupAddr = g.backup_addr;
    m_ssPosition = static_cast<uint32_t>(ssStart);
    // The backup position is clamped to 32 bits rather than refused; SaveImage writes there only
    // when it lies inside the file.
    m_ssBackupPosition = static_cast<uint32_t>(std::min<uint64_t>(ssBackup, UINT32_MAX));
    m_dsPosition = static_cast<uint32_t>(dsStart);

    _newBuffer(static_cast<uint32_t>(ssEnd - ssStart));
    if (!ReadAt(file, ssStart, m_ssBuffer.data(), m_ssLength)) return KIMG_FAILED;
    // SS is descrambled here and DS is not, so m_ssBuffer holds plain bytes from here on and
    // m_dsBuffer holds the stored ones.
    POOL_XOR_SCRAMBLE(m_ssBuffer.data(), m_encrypt, m_ssLength);
    _newBufferDs(static_cast<uint32_t>(dsEnd - dsStart));
    return ReadAt(file, dsStart, m_dsBuffer.data(), m_dsLength) ? KIMG_OK : KIMG_FAILED;
}

bool CFiFile::TakePath(const char* path) {
    // A null or empty path keeps the last path taken, so a save can be repeated without one. A
    // path of kPathSize characters or more is refused, and the old path is kept.
    if (path == nullptr || path[0] == '\0') return true;
    const size_t n = std::strlen(path);
    if (n >= kPathSize) return false;
    std::memcpy(m_path, path, n + 1);
    return true;
}

long CFiFile::SaveImage(const char* path) {
    if (!TakePath(path) || m_path[0] == '\0') return KIMG_FAILED;
    std::FILE* file = std::fopen(m_path, "r+b");
    if (file == nullptr) return KIMG_FAILED;
    // Scrambling a copy leaves m_ssBuffer plain for further edits.
    std::vector<uint8_t> ss(m_ssBuffer.begin(), m_ssBuffer.begin() + m_ssLength);
    POOL_XOR_SCRAMBLE(ss.data(), m_encrypt, m_ssLength);
    uint64_t fileLength = 0;
    bool ok = FileLength(file, &fileLength) && WriteAt(file, m_ssPosition, ss.data(), ss.size());
    // The backup copy is written only when it is a separate area starting inside the file, and it
    // is cut at the file's end rather than growing the file.
    if (ok && m_backupAddr != m_mainAddr && m_ssBackupPosition < fileLength) {
        const uint64_t n = std::min<uint64_t>(ss.size(), fileLength - m_ssBackupPosition);
        ok = WriteAt(file, m_ssBackupPosition, ss.data(), n);
    }
    ok = ok && WriteAt(file, m_dsPosition, m_dsBuffer.data(), m_dsLength);
    // fclose runs even after a failed write, and a failing fclose also fails the save, since
    // buffered bytes are flushed there.
    ok = std::fclose(file) == 0 && ok;
    return ok ? KIMG_OK : KIMG_FAILED;
}

long CFiFile::SavePool(const char* path) {
    if (!TakePath(path) || m_path[0] == '\0') return KIMG_FAILED;
    std::vector<uint8_t> ss(m_ssBuffer.begin(), m_ssBuffer.begin() + m_ssLength);
    POOL_XOR_SCRAMBLE(ss.data(), m_encrypt, m_ssLength);
    return plat::ReplaceFile(m_path, ss.data(), ss.size()) ? KIMG_OK : KIMG_FAILED;
}

void CFiFile::DumpHeaders(const uint8_t* buffer, uint32_t length, uint32_t first, uint16_t count) {
    const uint32_t n = HeadersInside(length, first, count, kKeyHeaderSize);
    for (uint32_t i = 0; i < n; ++i) {
        const KeyHeaderFields h = DecodeKeyHeader(buffer + first + kKeyHeaderSize * i);
        // The size printed is the data size, without the 2 CRC bytes.
        KIMG_DBG_TRACE("* id = 0x%03X size = 0x%03X offset = 0x%03X %s\n", unsigned{h.id}, h.size - 2,
                       h.offset & 0xFFFF, "");
    }
}

long CFiFile::dumpPrintSS() {
    KIMG_DBG_TRACE("******************************* SS POOL FILE **************************\n");
    if (m_ssLength < kSSHeadersAt) return KIMG_FAILED;
    const uint16_t count = plat::LoadLe16(m_ssBuffer.data());
    // The count must be followed by its one's complement; for example, a count of 3 must be
    // followed by 0xFFFC.
    if (count != static_cast<uint16_t>(~plat::LoadLe16(m_ssBuffer.data() + 2))) return KIMG_FAILED;
    DumpHeaders(m_ssBuffer.data(), m_ssLength, kSSHeadersAt, count);
    KIMG_DBG_TRACE("******************************* ED POOL FILE **************************\n");
    return KIMG_OK;
}

bool CFiFile::DsCopy(uint32_t* start) const {
    for (uint32_t at : {0u, kDSCopySize}) {
        // A copy counts only when its 6-byte head lies inside m_dsLength and starts with 0x0F,
        // 0xF0.
        if (plat::Fits(at, kDSHeadersAt, m_dsLength) && m_dsBuffer[at] == 0x0F && m_dsBuffer[at + 1] == 0xF0) {
            *start = at;
            return true;
        }
    }
    return false;
}

long CFiFile::dumpPrintDS() {
    KIMG_DBG_TRACE("******************************* DS POOL FILE **************************\n");
    uint32_t copy;
    if (!DsCopy(&copy)) return KIMG_FAILED;
    const uint8_t* ds = m_dsBuffer.data() + copy;
    const uint16_t count = plat::LoadLe16(ds + 2);
    if (count != static_cast<uint16_t>(~plat::LoadLe16(ds + 4))) return KIMG_FAILED;
    // The length passed is measured from the chosen copy, so headers are bounded by the bytes
    // after it.
    DumpHeaders(ds, m_dsLength - copy, kDSHeadersAt, count);
    KIMG_DBG_TRACE("******************************* ED POOL FILE **************************\n");
    return KIMG_OK;
}

long CFiFile::_searchKey(unsigned short id) {
    if (m_ssLength < 2) return KIMG_FAILED;
    const uint16_t count = plat::LoadLe16(m_ssBuffer.data());
    return FindKeyHeader(m_ssBuffer.data(), m_ssLength, kSSHeadersAt, count, id, nullptr) ? KIMG_OK : KIMG_FAILED;
}

long CFiFile::_setContent(unsigned short id, const unsigned char* data, unsigned short length) {
    KeyHeaderFields h;
    if (m_ssLength < 2 ||
        !FindKeyHeader(m_ssBuffer.data(), m_ssLength, kSSHeadersAt, plat::LoadLe16(m_ssBuffer.data()), id, &h))
        return KIMG_FAILED;
    return WriteKey(m_ssBuffer.data(), m_ssLength, h, 0, data, length);
}

// Only the chosen copy changes; the other DS copies and the DS block CRCs stay as they are.
long CFiFile::_setContentDs(unsigned short id, const unsigned char* data, unsigned short length) {
    uint32_t copy;
    KeyHeaderFields h;
    if (!DsCopy(&copy)) return KIMG_FAILED;
    const uint8_t* ds = m_dsBuffer.data() + copy;
    if (!FindKeyHeader(ds, m_dsLength - copy, kDSHeadersAt, plat::LoadLe16(ds + 2), id, &h)) return KIMG_FAILED;
    // Header offsets are relative to the copy, so copy is the base, while the bound is the whole
    // DS buffer.
    return WriteKey(m_dsBuffer.data(), m_dsLength, h, copy, data, length);
}

long CFiFile::_getContent(unsigned short id, unsigned char* out, unsigned short* length, unsigned int* where,
                          unsigned int capacity) {
    if (m_ssLength < kSSHeadersAt) return KIMG_FAILED;
    const uint16_t count = plat::LoadLe16(m_ssBuffer.data());
    KeyHeaderFields h;
    if (count != static_cast<uint16_t>(~plat::LoadLe16(m_ssBuffer.data() + 2)) ||
        !FindKeyHeader(m_ssBuffer.data(), m_ssLength, kSSHeadersAt, count, id, &h))
        return KIMG_FAILED;
    return ReadKey(m_ssBuffer.data(), m_ssLength, h, 0, out, length, where, capacity);
}

long CFiFile::_getContentDs(unsigned short id, unsigned char* out, unsigned short* length, unsigned int* where,
                            unsigned int capacity) {
    uint32_t copy;
    KeyHeaderFields h;
    if (!DsCopy(&copy)) return KIMG_FAILED;
    const uint8_t* ds = m_dsBuffer.data() + copy;
    if (!FindKeyHeader(ds, m_dsLength - copy, kDSHeadersAt, plat::LoadLe16(ds + 2), id, &h)) return KIMG_FAILED;
    return ReadKey(m_dsBuffer.data(), m_dsLength, h, copy, out, length, where, capacity);
}

void CFiFile::_newBuffer(unsigned int n) {
    // The buffer only grows: a smaller pool keeps the larger vector, and m_ssLength alone marks
    // the valid bytes, which the save methods copy.
    if (n > m_ssBuffer.size()) m_ssBuffer.assign(n, 0);
    m_ssLength = n;
}

void CFiFile::_newBufferDs(unsigned int n) {
    if (n > m_dsBuffer.size()) m_dsBuffer.assign(n, 0);
    m_dsLength = n;
}

void CFiFile::_deleteBuffer() {
    m_ssBuffer.clear();
    // shrink_to_fit gives the memory back, unlike _newBuffer, which keeps it.
    m_ssBuffer.shrink_to_fit();
    m_ssLength = 0;
}

void CFiFile::_deleteBufferDs() {
    m_dsBuffer.clear();
    m_dsBuffer.shrink_to_fit();
    m_dsLength = 0;
}

// Clears the whole vector, including bytes past m_ssLength, and leaves the length as it is.
void CFiFile::_zeroBuffer() { std::fill(m_ssBuffer.begin(), m_ssBuffer.end(), 0); }

void CFiFile::_zeroBufferDs() { std::fill(m_dsBuffer.begin(), m_dsBuffer.end(), 0); }
