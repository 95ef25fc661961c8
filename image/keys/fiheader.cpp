/*
 * Reads and checks the key image header records from a buffer, can unscramble the SS pool copies
 * in place, and derives each pool's address and size from the held global info. ParseHeader sets
 * the order: the global info and its CRC, then the info ex, then descrambling, then InitPoolSize,
 * so sizes are computed only for an accepted header. PacketHeader goes the other way and seals a
 * copy of the held global info with fresh CRCs.
 */
#include "image/keys/fiheader.h"

#include <algorithm>
#include <cstring>

#include "image/kimgstatus.h"
#include "internal/crc.h"
#include "image/records/poolscramble.h"
#include "platform/bounds.h"
#include "platform/debugsink.h"

namespace {

constexpr const char* kDecryptBanner = "******************************* DECRYPT POOL **************************\n";

// CRC-16 of bytes [from, to] of a record.
template <typename T>
uint16_t RecordCrc(const T& record, unsigned from, unsigned to) {
    // Both ends count, so bytes 24-53 give a CRC over 30 bytes.
    return CRC16_CALC(reinterpret_cast<const uint8_t*>(&record) + from, to - from + 1);
}

// a - b, or 0 when b is not below a.
uint64_t Rest(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

CFiHeader::CFiHeader() : m_poolSize{}, m_globalInfo{}, m_globalInfoEx{} {}

CFiHeader::~CFiHeader() = default;

long CFiHeader::PacketHeader(unsigned char* dst, unsigned int* length) {
    // The CRCs are set on a copy, so the held global info keeps its parsed CRC fields; the three
    // ranges do not overlap, so their order does not matter.
    _tagECKGlobalInfo sealed = m_globalInfo;
    sealed.ext_crc16 = RecordCrc(sealed, 0, 9);
    sealed.crc16 = RecordCrc(sealed, 12, 21);
    sealed.global_crc16 = RecordCrc(sealed, 24, 53);
    std::memcpy(dst, &sealed, sizeof sealed);
    if (length != nullptr) *length = kGlobalInfoSize;
    return KIMG_OK;
}

long CFiHeader::ParseHeader(unsigned char* image, unsigned int length, bool decrypt) {
    if (image == nullptr || length < kGlobalInfoSize) {
        plat::OutputDebugString("ERROR: Parse Global Partition Info is failed!\n");
        return KIMG_FAILED;
    }
    std::memcpy(&m_globalInfo, image, kGlobalInfoSize);
    // Only bytes 24-53 are checked here; ext_crc16 and crc16 are taken as they stand.
    if (RecordCrc(m_globalInfo, 24, 53) != m_globalInfo.global_crc16) {
        plat::OutputDebugString("ERROR: Parse Global Partition Info is failed!\n");
        return KIMG_CRC_ERROR;
    }
    // Its result is ignored: a rejected info ex leaves that block zeroed, but the parse goes on.
    ParseHeaderEx(image, length);
    if (decrypt) {
        long result = DescramblePools(image, length);
        // On a scrambler failure InitPoolSize is skipped, so the pool sizes keep their earlier
        // values.
        if (result != 0) return result;
    }
    InitPoolSize(length);
    return KIMG_OK;
}

long CFiHeader::DescramblePools(unsigned char* image, unsigned int length) {
    const _tagECKGlobalInfo& g = m_globalInfo;
    // Only when the offsets rise and the buffer holds the whole main SS pool.
    if (g.sh_addr < g.ss_addr || !plat::Fits(uint64_t{g.main_addr} + g.ss_addr, g.sh_addr - g.ss_addr, length))
        return KIMG_OK;
    const uint32_t poolLength = g.sh_addr - g.ss_addr;
    plat::OutputDebugString(kDecryptBanner);
    plat::OutputDebugString("* DECRYPT STARTING\n");
    int result = POOL_XOR_SCRAMBLE(image + g.main_addr + g.ss_addr, g.encryption, poolLength);
    if (result == 0 && IsDoubleMode()) {
        const uint64_t start = uint64_t{g.backup_addr} + g.ss_addr;
        // The backup copy may be cut short by the buffer end: with length 0x3000, backup_addr
        // 0x2000, ss_addr 0x800 and a 0x1000 pool, only 0x800 bytes are processed, and none when
        // start is at or past length.
        const uint64_t held = std::min<uint64_t>(poolLength, Rest(length, start));
        if (held > 0)
            result = POOL_XOR_SCRAMBLE(image + start, g.encryption, static_cast<unsigned int>(held));
    }
    if (result != 0) {
        plat::OutputDebugString("ERROR: Decrypt pool is failed.\n");
        return result;
    }
    plat::OutputDebugString("* DECRYPT SUCCESS \n");
    plat::OutputDebugString(kDecryptBanner);
    return KIMG_OK;
}

long CFiHeader::ParseHeaderEx(const unsigned char* image, unsigned int length) {
    if (image == nullptr || length < kHeaderSize) {
        // Every rejection zeroes the block, so GetPoolSizeEx then falls back to the computed
        // sizes.
        m_globalInfoEx = {};
        plat::OutputDebugString("ERROR: Parse global info ex is failed!\n");
        return KIMG_FAILED;
    }
    std::memcpy(&m_globalInfoEx, image + kInfoExOffset, kInfoExSize);
    if (m_globalInfoEx.check_not != static_cast<uint8_t>(~m_globalInfoEx.check)) {
        m_globalInfoEx = {};
        plat::OutputDebugString("ERROR: Parse global info ex is failed!\n");
        return KIMG_FAILED;
    }
    if (RecordCrc(m_globalInfoEx, 0, 229) != m_globalInfoEx.crc16) {
        m_globalInfoEx = {};
        plat::OutputDebugString("ERROR: global info ex crc is wrong!\n");
        return KIMG_FAILED;
    }
    return KIMG_OK;
}

uint32_t CFiHeader::PoolOffset(unsigned i) const {
    const uint32_t offsets[ECK_POOL_COUNT] = {m_globalInfo.ss_addr, m_globalInfo.sh_addr, m_globalInfo.ds_addr,
                                              m_globalInfo.dh_addr};
    // There is no bounds check; callers keep i below ECK_POOL_COUNT, and InitPoolSize asks for i +
    // 1 only while i is below DH.
    return offsets[i];
}

// Each size is also held to the bytes the buffer has from the pool's start, so that a size never
// reaches past the buffer when main_addr is not 0 or the offsets do not rise.
void CFiHeader::InitPoolSize(unsigned int length) {
    const _tagECKGlobalInfo& g = m_globalInfo;
    const uint64_t dhRoom = uint64_t{g.sector_num} * 4096;
    const bool single = IsSingleMode();
    // In double mode, a buffer that does not reach backup_addr leaves every size unchanged.
    if (!single && length <= g.backup_addr) return;
    for (unsigned i = 0; i < ECK_POOL_COUNT; ++i) {
        const uint64_t o = PoolOffset(i);
        const uint64_t held = Rest(length, uint64_t{g.main_addr} + o);
        uint64_t size;
        if (single) {
            // Skipped pools keep their previous size, zero after construction. For example, in
            // single mode with main_addr 0, offsets 0x100, 0x2100, 0x3000, 0x5000 and length
            // 0x4000, the sizes are SS 0x2000, SH 0xF00 and DS 0x1000, and DH is skipped.
            if (length <= o) continue;
            size = i < ECK_POOL_DH ? std::min(Rest(length, o), Rest(PoolOffset(i + 1), o)) : dhRoom;
        } else {
            if (g.backup_addr <= o) continue;
            // In double mode the main area ends at backup_addr, so each size is also cut there,
            // and a pool starting at or past it is skipped.
            size = std::min(Rest(g.backup_addr, o), i < ECK_POOL_DH ? Rest(PoolOffset(i + 1), o) : dhRoom);
        }
        m_poolSize[i] = static_cast<uint32_t>(std::min(size, held));
    }
}

void CFiHeader::GetHeaderInfo(unsigned char* out) const {
    const auto* g = reinterpret_cast<const unsigned char*>(&m_globalInfo);
    std::memcpy(out, g + 4, 6);
    std::memcpy(out + 6, g + 16, 6);
}

unsigned short CFiHeader::GetVersion(bool adjust) const {
    const unsigned short v = m_globalInfo.version;
    // With adjust, 1234 reads as 123, while 999 stays 999.
    return adjust && v / 1000 != 0 ? v / 10 : v;
}

unsigned int CFiHeader::GetDeviceSize() const {
    // Both sizes are in KiB, so 64 + 512 gives 589824 bytes.
    return (unsigned{m_globalInfo.ext_total_size} + m_globalInfo.total_size) * 1024u;
}

unsigned int CFiHeader::GetPoolAddr(unsigned char i) const {
    return i < ECK_POOL_COUNT ? m_globalInfo.main_addr + PoolOffset(i) : 0;
}

unsigned int CFiHeader::GetPoolSize(unsigned char i) const { return i < ECK_POOL_COUNT ? m_poolSize[i] : 0; }

unsigned int CFiHeader::GetPoolSizeEx(unsigned char i) const {
    if (i >= ECK_POOL_COUNT) return 0;
    const uint32_t ex = m_globalInfoEx.pool[i].size;
    return ex != 0 ? ex : m_poolSize[i];
}
