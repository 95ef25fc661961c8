/*
 * Lays key pools out in an image and reads them back, with every step working on the keys in
 * m_keys. InitPool sizes each key and hands the counts to SetPool. PacketPool reads pool
 * addresses, sizes and offsets through the layout getters without calling InitPool itself, unlike
 * PacketSSPool. It writes each existing pool's prefix and headers, scrambles the SS pool, and adds
 * CRCs and copies for the DS and DH pools. ParsePool rebuilds m_keys from the SS pool, while the
 * DS pool is only walked, with its ids written to DS.ini.
 */
#include "image/keys/fipool.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "basalt/extini.h"
#include "image/errorline.h"
#include "image/keys/keyheader.h"
#include "image/kimgstatus.h"
#include "internal/crc.h"
#include "image/records/poolscramble.h"
#include "platform/bounds.h"
#include "platform/byteorder.h"
#include "platform/fileutil.h"
#include "platform/random.h"

namespace {

constexpr const char* kDSBanner = "******************************* DS POOL FILE **************************\n";
// The DS CRCs cover 12 blocks of 256 bytes, the first 3072 bytes of the pool.
constexpr uint32_t kDSBlockSize = 256;
constexpr uint32_t kDSBlockCount = 12;

// The pool's prefix: [0x0F 0xF0,] count, NOT count; the headers follow it.
uint32_t WritePoolPrefix(uint8_t* pool, uint16_t count, bool marked) {
    // Returns the offset of the first header: 6 with the mark, else 4. Example: count 3 writes 03
    // 00 FC FF.
    uint32_t at = 0;
    if (marked) {
        pool[0] = CFiPool::kDSMark[0];
        pool[1] = CFiPool::kDSMark[1];
        at = 2;
    }
    plat::StoreLe16(pool + at, count);
    plat::StoreLe16(pool + at + 2, static_cast<uint16_t>(~count));
    return at + 4;
}

}  // namespace

CFiPool::CFiPool() : m_mainPoolAddr(0), m_backupPoolAddr(0) {}

CFiPool::~CFiPool() = default;

long CFiPool::InitPool() {
    tagConfigPoolStu counts{};
    for (auto& key : m_keys) SizePoolKey(key.get(), &counts);
    SetPool(&counts);
    return KIMG_OK;
}

long CFiPool::InitSSPool(unsigned char* area, unsigned int length) {
    // Each filler byte is 1 to 254, never 0 or 0xFF.
    for (unsigned int i = 0; i < length; ++i) area[i] = static_cast<unsigned char>(plat::Rand() % 254 + 1);
    return KIMG_OK;
}

long CFiPool::PacketPool(unsigned char* image, unsigned int* length, unsigned int capacity) {
    // A pool's prefix and its header copies must lie in its area, and its area in the image.
    const uint32_t dhHeaders = std::min(kKeyHeaderSize + kDHKeyHeaderSize * GetDHKeyNum(), kDSCopySize);
    // Indexes follow the pool order SS, SH, DS, DH. A DS pool with keys needs two copies, or three
    // when its length exceeds two copies; an empty DS or DH pool needs only the 6-byte marked
    // prefix.
    const uint32_t least[ECK_POOL_COUNT] = {
        4, 4, IsDSKeyNum() ? (GetDSLength() > 2 * kDSCopySize ? 3 : 2) * kDSCopySize : 6,
        IsDHKeyNum() ? kDSCopySize + dhHeaders : 6};
    for (unsigned short i = 0; i < ECK_POOL_COUNT; ++i) {
        if (!IsExistPool(i)) continue;
        // Every pool is checked before any byte is written, so a failing layout leaves the image
        // untouched; *length still reports the main pool end.
        if (!plat::Fits(GetPoolAddr(i), GetMallocSize(i), capacity) || GetMallocSize(i) < least[i]) {
            KimgErrorLine("ERROR: Pool %u does not fit the image.\n", unsigned{i});
            if (length != nullptr) *length = m_mainPoolEnd;
            return KIMG_FAILED;
        }
    }
    KeyPoolCursor at[ECK_POOL_COUNT] = {};
    for (unsigned short i = 0; i < ECK_POOL_COUNT; ++i) {
        if (!IsExistPool(i)) continue;
        uint8_t* pool = image + GetPoolAddr(i);
        // The SS area is filled with random bytes first, so the space between keys is not left as
        // it was.
        if (i == ECK_POOL_SS) InitSSPool(pool, GetMallocSize(i));
        const uint32_t first = WritePoolPrefix(pool, GetKeyNum(i), i >= ECK_POOL_DS);
        // DS key data stays below the block CRCs; DH headers stay below their copy at 4096.
        uint32_t room = GetMallocSize(i);
        uint32_t headerEnd = GetOffset(i);
        if (i == ECK_POOL_DS) room = std::min(room, kDSBlockCrcAt);
        if (i == ECK_POOL_DH) headerEnd = std::min(headerEnd, kDSCopySize);
        at[i] = {pool, first, headerEnd, GetOffset(i), room};
    }

    long result = KIMG_OK;
    std::vector<CKeyMapObj> ssOrder;
    static constexpr const char* kFailed[ECK_POOL_COUNT] = {
        nullptr, "ERROR: Packet SH key item is failed.\n", "ERROR: Packet DS key item is failed.\n",
        "ERROR: Packet DH key item is failed.\n"};
    for (auto& key : m_keys) {
        const uint32_t kind = key->GetKind();
        // Key kinds double as pool indices; kinds without a pool are skipped.
        if (kind >= ECK_POOL_COUNT || !IsExistPool(static_cast<unsigned short>(kind))) continue;
        if (kind == ECK_KEY_KIND_SS) {
            // SS keys are copied aside with pad 0 and packed after the loop in random order.
            ssOrder.push_back(*key);
            ssOrder.back().SetPad(0);
            continue;
        }
        long r = kind == ECK_KEY_KIND_SH   ? PacketSHKeyHeader(key.get(), at[kind])
                 : kind == ECK_KEY_KIND_DS ? PacketKeyHeader(key.get(), at[kind])
                                           : PacketDHKeyHeader(key.get(), at[kind]);
        // The first failing key stops the packing of SH, DS and DH keys, but the SS packing, DS
        // backup and DH copy below still run.
        if (r != 0) {
            KimgErrorLine("%s", kFailed[kind]);
            result = KIMG_FAILED;
            break;
        }
    }
    if (IsSSPool() && IsSSKeyNum() && PacketSSKeys(image, ssOrder) != 0) result = KIMG_FAILED;
    if (IsDSPool() && IsDSKeyNum()) BackupDSPool(image + GetDSPoolAddr(), GetDSLength());
    if (IsDHPool() && IsDHKeyNum()) {
        uint8_t* dh = image + GetDHPoolAddr();
        // The DH headers are mirrored into the second copy.
        std::memcpy(dh + kDSCopySize, dh, dhHeaders);
    }
    if (length != nullptr) *length = m_mainPoolEnd;
    return result;
}

long CFiPool::PacketSSKeys(unsigned char* image, std::vector<CKeyMapObj>& order) {
    const size_t m = order.size();
    // Random reorder; with no keys the loop never runs, so there is no modulo by zero.
    for (size_t k = 0; k < m; ++k) std::swap(order[k], order[static_cast<size_t>(plat::Rand()) % (m - k)]);
    uint8_t* pool = image + GetSSPoolAddr();
    // SS headers start at 4 because this pool has no mark.
    KeyPoolCursor at{pool, 4, GetSSOffset(), GetSSOffset(), GetSSMallocSize()};
    long result = KIMG_OK;
    for (auto& key : order) {
        if (PacketKeyHeader(&key, at) != 0) {
            KimgErrorLine("ERROR: Packet SS key item is failed.\n");
            result = KIMG_FAILED;
            break;
        }
    }
    // The scramble covers the whole area, random filler included, even after a failed key.
    POOL_XOR_SCRAMBLE(pool, m_encrypt, GetSSMallocSize());
    return result;
}

long CFiPool::BackupDSPool(unsigned char* dsPool, unsigned int dsLength) {
    // The mark at kDSBlockCrcAt precedes the 12 little-endian CRC16 words.
    dsPool[kDSBlockCrcAt] = kDSMark[0];
    dsPool[kDSBlockCrcAt + 1] = kDSMark[1];
    for (uint32_t i = 0; i < kDSBlockCount; ++i)
        plat::StoreLe16(dsPool + kDSBlockCrcAt + 2 + 2 * i, CRC16_CALC(dsPool + kDSBlockSize * i, kDSBlockSize));
    // The first copy, CRCs included, is duplicated at kDSCopySize and, for pools longer than two
    // copies, again at twice that offset.
    std::memcpy(dsPool + kDSCopySize, dsPool, kDSCopySize);
    if (dsLength > 2 * kDSCopySize) std::memcpy(dsPool + 2 * kDSCopySize, dsPool, kDSCopySize);
    return KIMG_OK;
}

long CFiPool::PacketSSPool(unsigned char* pool, unsigned int* length, unsigned int capacity) {
    // The scramble uses m_encrypt as it was on entry.
    const uint16_t encrypt = m_encrypt;
    InitPool();
    const uint32_t area = GetSSMallocSize();
    if (pool == nullptr || area > capacity) {
        KimgErrorLine("ERROR: Packet SS key item is failed.\n");
        return KIMG_FAILED;
    }
    InitSSPool(pool, area);
    const uint32_t first = WritePoolPrefix(pool, GetSSKeyNum(), false);
    // The data starts at the offset of this layout, which also holds the headers of this count.
    KeyPoolCursor at{pool, first, GetSSOffset(), GetSSOffset(), area};
    long result = KIMG_OK;
    // Every key in m_keys is packed as SS, whatever its kind, in list order.
    for (auto& key : m_keys) {
        if (PacketKeyHeader(key.get(), at) != 0) {
            KimgErrorLine("ERROR: Packet SS key item is failed.\n");
            result = KIMG_FAILED;
            break;
        }
    }
    POOL_XOR_SCRAMBLE(pool, encrypt, area);
    // This adds to *length rather than setting it; the added value is the pool's address plus its
    // area.
    if (length != nullptr) *length += GetSSPoolAddr() + area;
    return result;
}

long CFiPool::ParsePool(unsigned char* image, unsigned int length) {
    // Release clears m_keys before the new keys are read.
    Release();
    // Each pool is read from the bytes the image holds of its area.
    auto held = [&](unsigned short i) {
        const uint32_t addr = GetPoolAddr(i);
        // A pool starting at or past length gets 0 bytes and its pointer is clamped to the image
        // end, so its parse fails the length check rather than reading past the image.
        return addr < length ? std::min(GetMallocSize(i), length - addr) : 0u;
    };
    // With neither pool present the result is 1. An SS failure returns before DS, and the DS
    // result replaces an SS success.
    long result = KIMG_FAILED;
    if (IsSSPool()) {
        result = ParseSSPool(image + std::min(GetSSPoolAddr(), length), held(ECK_POOL_SS));
        if (result != 0) return result;
    }
    if (IsDSPool()) result = ParseDSPool(image + std::min(GetDSPoolAddr(), length), held(ECK_POOL_DS));
    return result;
}

long CFiPool::ParseSSPool(unsigned char* pool, unsigned int length) {
    Release();
    if (pool == nullptr || length < 4) return KIMG_FAILED;
    const uint16_t count = plat::LoadLe16(pool);
    // The count sits at offset 0, little-endian, with headers from offset 4; a zero count is a
    // failure.
    if (count == 0) return KIMG_FAILED;
    long result = ParseSSPool(pool, length, count, 4);
    if (result != 0) KimgErrorLine("ERROR: Parse SS pool is failed.\n");
    return result;
}

long CFiPool::ParseSSPool(unsigned char* pool, unsigned int length, unsigned short count, unsigned int first) {
    for (uint32_t i = 0; i < count; ++i) {
        auto key = std::make_unique<CKeyMapObj>();
        long result = ParseKeyHeader(pool, key.get(), first + kKeyHeaderSize * i, length);
        if (result != 0) {
            KimgErrorLine("ERROR: Parse key item is failed.\n");
            return result;
        }
        key->SetKind(ECK_KEY_KIND_SS);
        // Keys of size zero are parsed but dropped.
        if (key->GetSize() != 0) m_keys.push_back(std::move(key));
    }
    return KIMG_OK;
}

long CFiPool::ParseDSPool(unsigned char* pool, unsigned int length) {
    if (pool == nullptr || length == 0) return KIMG_FAILED;
    uint32_t copy;
    // Only the first mark byte is checked. The first copy wins, and the second is used only when
    // the first lacks the mark.
    if (pool[0] == kDSMark[0])
        copy = 0;
    else if (length > kDSCopySize && pool[kDSCopySize] == kDSMark[0])
        copy = kDSCopySize;
    else
        return KIMG_FAILED;
    // The mark, count and inverse count take 6 bytes.
    if (length - copy < 6) return KIMG_FAILED;
    const uint16_t count = plat::LoadLe16(pool + copy + 2);
    if (count == 0) return KIMG_FAILED;
    KimgErrorLine("******************************* DS OFFSET = 0x%08X **************************\n", GetDSPoolAddr());
    KimgErrorLine("%s", kDSBanner);
    long result = ParseDSPool(pool + copy, length - copy, count, 6);
    KimgErrorLine("%s", kDSBanner);
    if (result != 0) KimgErrorLine("ERROR: Parse DS pool is failed.\n");
    return result;
}

long CFiPool::ParseDSPool(unsigned char* pool, unsigned int length, unsigned short count, unsigned int first) {
    CExtIni ini;
    ini.SetFileName("DS.ini");
    // DeleteSection empties the DS.ini section before this pass writes it.
    ini.DeleteSection();
    long result = KIMG_FAILED;
    // Every header is tried; the walk ends where the headers leave the pool.
    const uint32_t n = HeadersInside(length, first, count, kKeyHeaderSize);
    for (uint32_t i = 0; i < n; ++i) {
        CKeyMapObj key;
        result = ParseKeyHeader(pool, &key, first + kKeyHeaderSize * i, length);
        // Each parsed id, masked with kKeyIdMask, is recorded as true; failures are logged and the
        // walk goes on.
        if (result == 0)
            ini.WriteBool(key.GetId() & kKeyIdMask, 1);
        else
            KimgErrorLine("ERROR: Parse key item is failed.\n");
    }
    // The result is that of the last header tried, and fewer headers inside the pool than count is
    // a failure.
    return n < count ? KIMG_FAILED : result;
}

long CFiPool::SavePool(const unsigned char* data, unsigned int length, const char* path) {
    // path must be shorter than kPathMax, and data may be null only for an empty file.
    if (path == nullptr || std::strlen(path) >= kPathMax) return KIMG_FAILED;
    if (data == nullptr && length != 0) return KIMG_FAILED;
    return plat::ReplaceFile(path, data, length) ? KIMG_OK : KIMG_FAILED;
}

CKeyMapObj* CFiPool::FindKey(unsigned short id) {
    for (auto& key : m_keys)
        if (key->GetId() == id) return key.get();
    return nullptr;
}

long CFiPool::SetKeyContext(unsigned short id, const unsigned char* data, unsigned int length) {
    CKeyMapObj* key = FindKey(id);
    if (key == nullptr) return KIMG_FAILED;
    // The key is zeroed first, so shorter or null data leaves the rest zero; longer data is cut at
    // the key size.
    std::memset(key->GetData(), 0, key->GetSize());
    if (data != nullptr) std::memcpy(key->GetData(), data, std::min(length, key->GetSize()));
    return KIMG_OK;
}

long CFiPool::GetKeyContext(unsigned short id, unsigned char* out, unsigned int length) {
    const CKeyMapObj* key = FindKey(id);
    if (key == nullptr) return KIMG_FAILED;
    if (out == nullptr) return KIMG_OK;
    // out must hold length bytes; any bytes beyond the key are zero.
    std::memset(out, 0, length);
    std::memcpy(out, key->GetData(), std::min(length, key->GetSize()));
    return KIMG_OK;
}

long CFiPool::GetKeyContextEx(unsigned short id, unsigned char* out, unsigned int* length, unsigned int* position) {
    const CKeyMapObj* key = FindKey(id);
    if (key == nullptr || length == nullptr) return KIMG_FAILED;
    // At most the key size is copied, then *length becomes the full key size whatever was asked,
    // so a null out queries only size and position.
    if (out != nullptr) std::memcpy(out, key->GetData(), std::min(*length, key->GetSize()));
    *length = key->GetSize();
    if (position != nullptr) *position = key->GetPosition();
    return KIMG_OK;
}
