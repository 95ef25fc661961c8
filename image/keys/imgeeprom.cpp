/*
 * Reads and writes EEPROM images. An image has a header of guarded bytes, addresses and words, a
 * key pool at the first pool address, and a copy of that pool at the second address when the two
 * differ. CeepHeader parses or packs the header; when parsing, it descrambles the pool in place
 * and reads the signature block that lies between header and pool. CeepPool turns the pool bytes,
 * or a KIP file, into a key list and packs the keys back, scrambled. CImgeepROM parses the header
 * first and passes its pool addresses and setting to the pool. When packing, it checks the whole
 * layout, writes header, pool and copy, then rounds the image end up to a page.
 */
#include "image/keys/imgeeprom.h"

#include <bit>
#include <cstring>
#include <functional>
#include <optional>

#include "image/errorline.h"
#include "image/imagefile.h"
#include "image/keys/keyheader.h"
#include "image/kimgprogress.h"
#include "image/kimgstatus.h"
#include "internal/crc.h"
#include "image/records/poolscramble.h"
#include "platform/bounds.h"
#include "platform/byteorder.h"
#include "platform/debugsink.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"
#include "platform/textformat.h"

namespace {

// The pool begins with a u16 header count and its complement; the key headers follow.
constexpr uint32_t kPoolHeadersAt = 4;
// The pool length counts 4 bytes past the last key's pad.
constexpr uint32_t kPoolTail = 4;
// A version below this, after scaling, marks an old header that ends after the version word and
// has no setting word or CRC.
constexpr unsigned kOldVersion = 500;
constexpr unsigned kFileRoundUnit = 256;
constexpr size_t kLineMax = 255;

// Little-endian: the bytes 00 10 02 with n 3 give 0x021000.
uint32_t ReadAddress(const uint8_t* p, unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}

// A byte, its NOT, the byte again and its NOT.
void WriteGuardedByte(uint8_t* p, uint8_t v) {
    p[0] = v;
    p[1] = static_cast<uint8_t>(~v);
    p[2] = v;
    p[3] = static_cast<uint8_t>(~v);
}

// An address of n bytes, each byte NOTed, the address again, each byte NOTed.
void WriteGuardedAddress(uint8_t* p, uint32_t v, unsigned n) {
    // With n 3 and v 0x021000 the 12 bytes are 00 10 02, FF EF FD, 00 10 02, FF EF FD.
    for (unsigned i = 0; i < n; ++i) {
        const auto b = static_cast<uint8_t>(v >> (8 * i));
        p[i] = b;
        p[n + i] = static_cast<uint8_t>(~b);
        p[2 * n + i] = b;
        p[3 * n + i] = static_cast<uint8_t>(~b);
    }
}

void WriteGuardedWord(uint8_t* p, uint16_t v) {
    plat::StoreLe16(p, v);
    plat::StoreLe16(p + 2, static_cast<uint16_t>(~v));
}

// A word is valid when the next word is its complement: 0x1234 followed by 0xEDCB sums to 0xFFFF.
bool IsGuardedWord(const uint8_t* p) { return uint32_t{plat::LoadLe16(p)} + plat::LoadLe16(p + 2) == 0xFFFF; }

// unit must be nonzero: 300 rounds to 512 with a unit of 256, and 512 stays 512.
uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// A key of size 0 has no chunks and so gets no header.
uint32_t Chunks(const CKeyMapObj& key) { return (key.GetSize() + kKeyChunkSize - 1) / kKeyChunkSize; }

void Debug(const char* text) { plat::OutputDebugString(text); }

// The whole file at path into file; 1 (or the load's result) with the EEPROM load line.
long LoadEepromFile(CImageFile& file, const char* path) {
    // A null path fails without loading anything but still logs the error line.
    const long result = path == nullptr ? KIMG_FAILED : file.LoadImageFile(plat::NativeSeparators(path));
    if (result != 0) Debug("ERROR: Load EEPROM file is failed.\n");
    return result;
}

constexpr const char* kEEBanner = "******************************* EE POOL FILE **************************\n";
constexpr const char* kKIPBanner = "******************************* KIP POOL FILE **************************\n";

}  // namespace

// --- header ---

CeepHeader::CeepHeader()
    : m_width(0),
      m_csMask(0),
      m_pageSize(0),
      m_waitTime(0),
      m_poolLength(0),
      m_twoPools(0),
      m_pool1(0),
      m_pool2(0),
      m_version(0),
      m_setting(0),
      m_headerEnd(0) {}

CeepHeader::~CeepHeader() { Debug("<<---- ~CeepHeader\n"); }

void CeepHeader::Reset() {
    // Every field is cleared, so a parse that fails part-way keeps no value from an earlier
    // header.
    m_width = m_csMask = m_waitTime = 0;
    m_pageSize = m_twoPools = m_version = m_setting = 0;
    m_poolLength = m_pool1 = m_pool2 = m_headerEnd = 0;
}

bool CeepHeader::IsOldHeader() const { return GetVersion(true) < kOldVersion; }

unsigned short CeepHeader::GetVersion(bool scaled) const {
    // Scaling divides once: 3060 gives 306 and 12000 gives 1200. IsMustUpdate divides repeatedly
    // instead.
    return scaled && m_version >= 1000 ? m_version / 10 : m_version;
}

bool CeepHeader::IsValidGeometry() const {
    // The power-of-two test also rejects a page size of zero, which RoundUp needs to be nonzero.
    return m_width != 0 && m_width <= kMaxWidth && std::has_single_bit(unsigned{m_pageSize}) &&
           m_pageSize <= GetEepromSize();
}

long CeepHeader::ParseHeader(unsigned char* image, unsigned int length, bool descramble) {
    Reset();
    // Only the first byte of each guarded group is read; its complement copies are not checked
    // here. image[4] is the page-size exponent, and capping it bounds the shift below.
    if (image == nullptr || length < 12 || image[4] > kMaxPageLog) return KIMG_FAILED;
    // The top five bits give the address width; the low three give the chip-select mask.
    m_width = image[0] >> 3;
    m_csMask = image[0] & 7;
    m_pageSize = static_cast<uint16_t>(1u << image[4]);
    m_waitTime = image[8];
    const unsigned n = AddressBytes();
    // Each guarded address takes 4n bytes. With n 3, the version word sits at 36, the setting at
    // 40 and the CRC at 44, and the CRC covers bytes 0 to 43.
    const uint32_t versionAt = 12 + 8 * n;
    if (length < versionAt + 4) return KIMG_FAILED;
    m_pool1 = ReadAddress(image + 12, n);
    m_pool2 = ReadAddress(image + 12 + 4 * n, n);
    m_version = plat::LoadLe16(image + versionAt);
    if (!IsGuardedWord(image + versionAt)) {
        Debug("ERROR: Parse eepROM header version is error!\n");
        return KIMG_FAILED;
    }
    m_headerEnd = versionAt + 4;
    if (!IsOldHeader()) {
        if (length < HeaderSize()) return KIMG_FAILED;
        m_setting = plat::LoadLe16(image + versionAt + 4);
        if (!IsGuardedWord(image + versionAt + 4)) {
            Debug("ERROR: Parse eepROM header encrypt is error!\n");
            return KIMG_FAILED;
        }
        if (CRC16_CALC(image, versionAt + 8) != plat::LoadLe16(image + versionAt + 8)) {
            Debug("ERROR: Parse eepROM header crc is error!\n");
            return KIMG_FAILED;
        }
        m_headerEnd = HeaderSize();
    }
    // The pools lie past the header and inside the image, the copy after the pool; checked before
    // any byte of the image changes.
    if (m_pool1 < m_headerEnd || m_pool1 >= length || m_pool2 < m_pool1 || m_pool2 >= length) return KIMG_FAILED;
    // With pool1 0x100 and pool2 0x900, the pool is 0x800 bytes long; with a single pool, it runs
    // to the end of the image.
    m_twoPools = m_pool2 != m_pool1 ? 1 : 0;
    m_poolLength = m_twoPools != 0 ? m_pool2 - m_pool1 : length - m_pool1;
    // Descrambling changes the caller's image in place; an old header has no setting and its pool
    // is left as it stands.
    if (descramble && !IsOldHeader()) {
        const int scrambled = POOL_XOR_SCRAMBLE(image + m_pool1, m_setting, m_poolLength);
        if (scrambled != 0) {
            Debug("ERROR: Decrypt pool is failed.\n");
            return scrambled;
        }
        // The signature block lies between the header and the pool.
        unsigned int end = m_headerEnd;
        // end comes back past the signature block and becomes the header end.
        const int signature = m_sysDs.ParseDigitallySign(image + m_headerEnd, m_pool1 - m_headerEnd, &end,
                                                         image + m_pool1, m_poolLength);
        if (signature != 0) {
            Debug("ERROR: Parse Digitally Sign is failed.\n");
            return signature;
        }
        m_headerEnd = end;
    }
    SetFimbrelPosition(10);
    return KIMG_OK;
}

long CeepHeader::PacketHeader(unsigned char* buffer) {
    // These are the parse checks again, made against the EEPROM size instead of an image length,
    // so the pools lie past a full new-layout header.
    if (buffer == nullptr || !IsValidGeometry() || m_pool1 < HeaderSize() || m_pool2 < m_pool1 ||
        m_pool2 >= GetEepromSize())
        return KIMG_FAILED;
    const unsigned n = AddressBytes();
    // Always writes the new layout, with a setting word and a CRC, whatever the version.
    WriteGuardedByte(buffer, static_cast<uint8_t>(m_width << 3 | (m_csMask & 7)));
    // The page size goes out as its exponent, so 256 is written as 8.
    WriteGuardedByte(buffer + 4, static_cast<uint8_t>(std::countr_zero(unsigned{m_pageSize})));
    WriteGuardedByte(buffer + 8, m_waitTime);
    WriteGuardedAddress(buffer + 12, m_pool1, n);
    WriteGuardedAddress(buffer + 12 + 4 * n, m_pool2, n);
    const uint32_t versionAt = 12 + 8 * n;
    WriteGuardedWord(buffer + versionAt, m_version);
    WriteGuardedWord(buffer + versionAt + 4, m_setting);
    plat::StoreLe16(buffer + versionAt + 8, CRC16_CALC(buffer, versionAt + 8));
    SetFimbrelPosition(10);
    return KIMG_OK;
}

void CeepHeader::PrintHeader(unsigned char* info) {
    // info receives 5 bytes: the width, the mask, the page size as LE16 at 2 and the wait time at
    // 4.
    info[0] = m_width;
    info[1] = m_csMask;
    plat::StoreLe16(info + 2, m_pageSize);
    info[4] = m_waitTime;
    Debug("*******************************Print Image Info Header**************************\n");
    plat::OutputDebugString(plat::Format(kLineMax, "Addr Width = 0x%02X\n", unsigned{m_width}));
    plat::OutputDebugString(plat::Format(kLineMax, "CS BitMask = 0x%02X\n", unsigned{m_csMask}));
    plat::OutputDebugString(plat::Format(kLineMax, "Wait Time  = 0x%02X\n", unsigned{m_waitTime}));
    plat::OutputDebugString(plat::Format(kLineMax, "Page Size  = 0x%04X\n", unsigned{m_pageSize}));
    plat::OutputDebugString(plat::Format(kLineMax, "Pool1 Addr = 0x%06X\n", m_pool1));
    plat::OutputDebugString(plat::Format(kLineMax, "Pool2 Addr = 0x%06X\n", m_pool2));
    plat::OutputDebugString(plat::Format(kLineMax, "Version No = %d\n", int{m_version}));
    plat::OutputDebugString(plat::Format(kLineMax, "Encrypting = %d\n", int{m_setting}));
}

// --- pool ---

CeepPool::CeepPool() : m_keyCount(0), m_twoPools(0), m_setting(0), m_pool1(0), m_pool2(0) {}

CeepPool::~CeepPool() { Debug("<<---- ~CeepPool\n"); }

long CeepPool::ReadKeys(const char* banner, const uint8_t* bytes, unsigned int length,
                        const std::function<long(CKeyMapObj*, uint32_t)>& readHeader) {
    Debug(banner);
    // After a failure the list holds only the keys read before it.
    m_keys.clear();
    if (bytes == nullptr || length < kPoolHeadersAt) return KIMG_FAILED;
    // The complement word after the count is not checked on reading.
    m_keyCount = plat::LoadLe16(bytes);
    // With a count of 0 the loop does not run, and this initial 1 is returned.
    long result = KIMG_FAILED;
    for (uint32_t i = 0; i < m_keyCount; ++i) {
        auto key = std::make_unique<CKeyMapObj>();
        result = readHeader(key.get(), i);
        if (result != 0) {
            Debug("ERROR: Parse key item is failed.\n");
            return result;
        }
        // Headers of size 0 are read but dropped, so m_keys can be shorter than m_keyCount.
        if (key->GetSize() != 0) m_keys.push_back(std::move(key));
        // Percent done: after key 3 of 4 it reports 75.
        SetFimbrelPosition(static_cast<int>((i + 1) * 100 / m_keyCount));
    }
    Debug(banner);
    return result;
}

long CeepPool::ParsePool(unsigned char* pool, unsigned int available) {
    return ReadKeys(kEEBanner, pool, available, [&](CKeyMapObj* key, uint32_t i) {
        // Headers sit at a fixed stride starting at offset 4, and available bounds every read.
        return ParseKeyHeader(pool, key, kPoolHeadersAt + kKeyHeaderSize * i, available);
    });
}

long CeepPool::ParseIPPool(unsigned char* file, unsigned int length) {
    // header is captured by reference, so each call resumes where ParseKeyHeaderEx left off; the
    // index goes unused.
    uint32_t header = kPoolHeadersAt;
    return ReadKeys(kKIPBanner, file, length,
                    [&](CKeyMapObj* key, uint32_t) { return ParseKeyHeaderEx(key, &header, file, length); });
}

uint32_t CeepPool::HeaderCount() const {
    uint32_t count = 0;
    // Each chunk of a key gets a header of its own.
    for (const auto& key : m_keys) count += Chunks(*key);
    return count;
}

uint64_t CeepPool::PoolLength() const {
    uint64_t length = kPoolHeadersAt + uint64_t{kKeyHeaderSize} * HeaderCount();
    // A key with 3 chunks, size s and pad p adds s+6+p bytes here, plus its 3 headers above.
    for (const auto& key : m_keys) length += uint64_t{key->GetSize()} + 2ull * Chunks(*key) + key->GetPad();
    return length + kPoolTail;
}

long CeepPool::PacketEEPool(unsigned char* pool, unsigned int* length, unsigned int capacity) {
    Debug("*******************************Begin packet body file **************************\n");
    const uint32_t count = HeaderCount();
    // The count must fit in 16 bits, and the full length is checked before any byte is written.
    if (pool == nullptr || count > 0xFFFF || PoolLength() > capacity) return KIMG_FAILED;
    plat::StoreLe16(pool, static_cast<uint16_t>(count));
    plat::StoreLe16(pool + 2, static_cast<uint16_t>(~count));
    const uint32_t dataAt = kPoolHeadersAt + kKeyHeaderSize * count;
    // Data starts right after the last header; the limit keeps the 4 tail bytes free.
    KeyPoolCursor at{pool, kPoolHeadersAt, dataAt, dataAt, capacity - kPoolTail};
    long result = KIMG_OK;
    for (auto& key : m_keys) {
        result = PacketKeyHeader(key.get(), at);
        if (result != 0) {
            Debug("ERROR: Packet key item is failed.\n");
            break;
        }
    }
    Debug("*******************************End packet body file **************************\n");
    if (result != 0) return result;
    // Scrambles the first at.position bytes, starting at the count word; *length then adds the
    // tail.
    POOL_XOR_SCRAMBLE(pool, m_setting, at.position);
    if (length != nullptr) *length = at.position + kPoolTail;
    return KIMG_OK;
}

// --- image ---

CImgeepROM::CImgeepROM() : m_imageLength(0), m_info{} {}

CImgeepROM::~CImgeepROM() { Debug("<<---- ~CImgeepROM\n"); }

unsigned short CImgeepROM::GeteepROMVersion(bool scaled) const { return m_header.GetVersion(scaled); }

void CImgeepROM::GetEepromInfo(unsigned char* out) const { std::memcpy(out, m_info, kInfoSize); }

void CImgeepROM::SetEepromInfo(const unsigned char* in) { std::memcpy(m_info, in, kInfoSize); }

void CImgeepROM::SetGeometry(unsigned char width, unsigned char csMask, unsigned short pageSize,
                             unsigned char waitTime) {
    // No check is made here; PacketHeader and LayoutFits reject a bad geometry later.
    m_header.m_width = width;
    m_header.m_csMask = csMask & 7;
    m_header.m_pageSize = pageSize;
    m_header.m_waitTime = waitTime;
}

void CImgeepROM::SetPools(unsigned int pool1, unsigned int pool2) {
    m_header.m_pool1 = pool1;
    m_header.m_pool2 = pool2;
    m_header.m_twoPools = pool1 != pool2 ? 1 : 0;
}

long CImgeepROM::ParseHeaderOnly(unsigned char* image, unsigned int length, bool descramble) {
    return m_header.ParseHeader(image, length, descramble);
}

long CImgeepROM::ParseEEPROM(unsigned char* image, unsigned int length) {
    long result = m_header.ParseHeader(image, length, true);
    if (result != 0) {
        Debug("Parse the image header is error!\n");
        return result;
    }
    // Fills m_info, which GetEepromInfo later returns.
    m_header.PrintHeader(m_info);
    m_pool.m_pool1 = m_header.m_pool1;
    m_pool.m_pool2 = m_header.m_pool2;
    m_pool.m_setting = m_header.m_setting;
    // The pool is read from pool1 to the end of the image; the copy at pool2 is not read.
    result = m_pool.ParsePool(image + m_header.m_pool1, length - m_header.m_pool1);
    if (result != 0) {
        Debug("Parse the image body is error!\n");
        return result;
    }
    // Set only on success, so a failed parse keeps the earlier length.
    m_imageLength = length;
    return KIMG_OK;
}

long CImgeepROM::ParseEEPROM(const char* path) {
    CImageFile file;
    long result = LoadEepromFile(file, path);
    if (result != 0) return result;
    // The descrambling changes this local file buffer, not the file on disk.
    result = ParseEEPROM(file.GetFileBuffer(), *file.GetFileLength());
    if (result != 0) Debug("ERROR: Parse eepROM image is failed.\n");
    return result;
}

long CImgeepROM::ParseIPFile(const char* path) {
    CImageFile file;
    long result = LoadEepromFile(file, path);
    if (result != 0) return result;
    // A KIP file is a bare pool: no header is parsed and m_header keeps its values.
    result = m_pool.ParseIPPool(file.GetFileBuffer(), *file.GetFileLength());
    if (result != 0) Debug("ERROR: Parse patch is failed.\n");
    return result;
}

long CImgeepROM::ParseEEPROMHeader(unsigned char* image, unsigned int length) {
    const long result = m_header.ParseHeader(image, length, true);
    // m_info is filled even when the parse fails, from whatever Reset and the partial parse left.
    m_header.PrintHeader(m_info);
    return result;
}

long CImgeepROM::ParseEEPROMHeader(const char* path) {
    CImageFile file;
    const long result = LoadEepromFile(file, path);
    return result != 0 ? result : ParseEEPROMHeader(file.GetFileBuffer(), *file.GetFileLength());
}

bool CImgeepROM::LayoutFits(uint64_t poolLength) const {
    const CeepHeader& h = m_header;
    if (!h.IsValidGeometry() || h.m_pool1 < h.HeaderSize() || h.m_pool2 < h.m_pool1) return false;
    const uint64_t size = h.GetEepromSize();
    // With one pool, the pool must end inside the EEPROM. With size 0x1000, pool1 0x100, pool2
    // 0x800 and length 0x600, the checks 0x700 ≤ 0x800 and 0xE00 ≤ 0x1000 both pass.
    if (h.m_pool2 == h.m_pool1) return h.m_pool1 + poolLength <= size;
    return h.m_pool1 + poolLength <= h.m_pool2 && h.m_pool2 + poolLength <= size;
}

long CImgeepROM::PacketEEPROM(unsigned char* buffer, unsigned int* length) {
    const uint64_t poolLength = m_pool.PoolLength();
    // The whole layout is checked before a byte is written: the pools lie past the header, the
    // copy after the pool, both (and the page rounding) inside the EEPROM and the buffer.
    if (buffer == nullptr || length == nullptr || !LayoutFits(poolLength) || m_header.GetEepromSize() > *length) {
        Debug("packet header is failed!\n");
        return KIMG_FAILED;
    }
    // The pool takes the header's addresses, so both describe the same layout.
    m_pool.m_twoPools = m_header.m_twoPools;
    m_pool.m_pool1 = m_header.m_pool1;
    m_pool.m_pool2 = m_header.m_pool2;
    // An old header carries no setting, so its reader takes the pool as it stands: write it plain.
    m_pool.m_setting = m_header.IsOldHeader() ? 3 : m_header.m_setting;
    if (m_header.PacketHeader(buffer) != 0) {
        Debug("packet header is failed!\n");
        return KIMG_FAILED;
    }
    unsigned int written = 0;
    // The pool's room is the buffer from pool1 on, since *length holds at least the EEPROM size.
    const long result = m_pool.PacketEEPool(buffer + m_header.m_pool1, &written, *length - m_header.m_pool1);
    if (result != 0) {
        Debug("packet body is failed!\n");
        return result;
    }
    uint64_t end = uint64_t{m_header.m_pool1} + written;
    if (m_header.m_twoPools != 0) {
        // The copy is taken after scrambling, so it matches the written pool byte for byte.
        std::memcpy(buffer + m_header.m_pool2, buffer + m_header.m_pool1, written);
        end = uint64_t{m_header.m_pool2} + written;
    }
    // With pool2 0x800, 0x5F0 bytes written and 256-byte pages, the end 0xDF0 rounds up to 0xE00.
    end = RoundUp(end, m_header.m_pageSize);
    // Two pools keep their distance as the length; a single pool counts up to the page-rounded
    // end.
    m_header.m_poolLength = m_header.m_twoPools != 0 ? m_header.m_pool2 - m_header.m_pool1
                                                     : static_cast<uint32_t>(end - m_header.m_pool1);
    m_imageLength = static_cast<uint32_t>(end);
    *length = m_imageLength;
    return KIMG_OK;
}

long CImgeepROM::PacketEEPROM(const char* path) {
    // Geometry is checked first because the buffer size is derived from it.
    if (path == nullptr || !m_header.IsValidGeometry()) {
        Debug("packet file is failed.\n");
        return KIMG_FAILED;
    }
    CImageFile file;
    const unsigned int size = m_header.GetEepromSize();
    // The buffer is rounded up to a multiple of 256 bytes, but packing sees only the EEPROM size.
    file.MallocBuffer(static_cast<int>(RoundUp(size, kFileRoundUnit)));
    unsigned int length = size;
    long result = PacketEEPROM(file.GetFileBuffer(), &length);
    if (result != 0) {
        Debug("packet file is failed.\n");
        return result;
    }
    *file.GetFileLength() = length;
    result = file.WriteImageFile(plat::NativeSeparators(path), length);
    if (result != 0) Debug("ERROR: Save file is failed.\n");
    return result;
}

bool CImgeepROM::IsMustUpdate() {
    // Divides until the version is below 1000 and stores the result in the header: 30600 becomes
    // 306, which is not below 306.
    unsigned v = m_header.m_version;
    while (v >= 1000) v /= 10;
    m_header.m_version = static_cast<uint16_t>(v);
    return v < 306;
}

long CImgeepROM::ValidToCopy(const char* path) {
    if (path == nullptr || m_header.m_width == 0 || m_header.m_width > CeepHeader::kMaxWidth) return KIMG_FAILED;
    const std::string native = plat::NativeSeparators(path);
    const std::optional<uint64_t> size = plat::FileSize(native);
    if (!size) return KIMG_FAILED;
    const unsigned int eeprom = m_header.GetEepromSize();
    // A file no larger than the EEPROM is accepted as it is; a larger one is cut on disk to the
    // EEPROM size.
    if (*size <= eeprom) return KIMG_OK;
    CImageFile file;
    if (file.CutOffFile(native, eeprom) != 0) return KIMG_FAILED;
    m_imageLength = eeprom;
    return KIMG_OK;
}
