/*
 * Encodes and decodes the fixed-size headers of key pools, each sealed by a CRC-7 in its last
 * byte: a 6-byte key header, a 7-byte DH header and an 11-byte patch header. SizePoolKey adds up,
 * per key kind, how many headers and bytes a layout needs. The Packet functions then write each
 * key's header and data through a KeyPoolCursor, which carries separate header and data offsets
 * within one buffer and advances both as it goes. The Parse functions read headers back into
 * CKeyMapObj keys, checking that offsets and sizes lie within the given length.
 */
#include "image/keys/keyheader.h"

#include <algorithm>
#include <cstring>

#include "image/errorline.h"
#include "image/kimgstatus.h"
#include "internal/crc.h"
#include "platform/bounds.h"
#include "platform/byteorder.h"

namespace {

// Rounds up: CeilDiv(7, 4) = 2; b must not be 0.
uint32_t CeilDiv(uint32_t a, uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// RoundUp(5, 4) = 8; a value that is already a multiple is kept.
uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// A header of size bytes at the cursor's header offset fits below its end and its capacity.
bool HeaderFits(const KeyPoolCursor& at, uint64_t size) {
    // Headers are bounded by the smaller of the header area's end and the buffer's capacity, so
    // they pass neither.
    return plat::Fits(at.header, size, std::min(at.headerEnd, at.capacity));
}

}  // namespace

bool EncodeKeyHeader(uint8_t* out, uint32_t id, uint32_t size, uint32_t offset) {
    // Out-of-range fields return false with out untouched. The 32-bit word holds the id, the size
    // from bit 11 and the low 10 bits of the offset from bit 22; byte 4 holds the offset's higher
    // bits and byte 5 a CRC-7 of bytes 0 to 4. Example: offset 0x1234 puts 0x234 into the word and
    // 0x04 into byte 4.
    if (id > kKeyIdMask || size > kKeyIdMask || offset >= kKeyOffsetLimit) return false;
    plat::StoreLe32(out, id | size << 11 | (offset & 0x3FF) << 22);
    out[4] = static_cast<uint8_t>(offset >> 10);
    out[5] = CRC7_CALC(out, 5);
    return true;
}

KeyHeaderFields DecodeKeyHeader(const uint8_t* in) {
    const uint32_t v = plat::LoadLe32(in);
    // The inverse of EncodeKeyHeader; the CRC byte is not checked here, see IsKeyHeaderSealed.
    return {static_cast<uint16_t>(v & kKeyIdMask), (v >> 11) & kKeyIdMask, (v >> 22) | uint32_t{in[4]} << 10};
}

bool IsKeyHeaderSealed(const uint8_t* in) { return CRC7_CALC(in, 5) == in[5]; }

bool EncodeDHKeyHeader(uint8_t* out, uint32_t id, uint32_t size, uint32_t offsetUnits) {
    if (id > kDHKeyIdMask || size >= kDHKeySizeLimit || offsetUnits > 0xFFFF) return false;
    // The top three bits of the word already at out are kept, so out must hold the existing header
    // bytes. The id sits below bit 12 and the size from bit 12; bytes 4 and 5 take the offset in
    // units, and byte 6 a CRC-7 of bytes 0 to 5.
    plat::StoreLe32(out, (plat::LoadLe32(out) & 0xE0000000u) | id | size << 12);
    plat::StoreLe16(out + 4, static_cast<uint16_t>(offsetUnits));
    out[6] = CRC7_CALC(out, 6);
    return true;
}

// Writes a 16-bit id, a 32-bit size and a 32-bit offset, little-endian, then a CRC-7 of the first
// 10 bytes.
void EncodePatchHeader(uint8_t* out, uint16_t id, uint32_t size, uint32_t offset) {
    plat::StoreLe16(out, id);
    plat::StoreLe32(out + 2, size);
    plat::StoreLe32(out + 6, offset);
    out[10] = CRC7_CALC(out, 10);
}

_PATCH_HEADER_STU DecodePatchHeader(const uint8_t* in) {
    _PATCH_HEADER_STU h;
    std::memcpy(&h, in, sizeof h);
    return h;
}

bool IsPatchHeaderSealed(const uint8_t* in) { return CRC7_CALC(in, 10) == in[10]; }

uint32_t HeadersInside(uint32_t length, uint32_t first, uint32_t count, uint32_t size) {
    // Counts only whole headers between first and length, capped at count. Example: length 100,
    // first 4, size 6 and count 20 give 16.
    if (first >= length || size == 0) return 0;
    return std::min(count, (length - first) / size);
}

bool FindKeyHeader(const uint8_t* pool, uint32_t length, uint32_t first, uint32_t count, uint16_t id,
                   KeyHeaderFields* found) {
    const uint32_t n = HeadersInside(length, first, count, kKeyHeaderSize);
    // The first header whose id matches wins. The CRC is not checked, so a damaged header can
    // match.
    for (uint32_t i = 0; i < n; ++i) {
        KeyHeaderFields h = DecodeKeyHeader(pool + first + kKeyHeaderSize * i);
        if (h.id != id) continue;
        if (found != nullptr) *found = h;
        return true;
    }
    return false;
}

bool FindPatchHeader(const uint8_t* file, uint32_t length, uint32_t first, uint32_t count, uint16_t id,
                     _PATCH_HEADER_STU* found) {
    const uint32_t n = HeadersInside(length, first, count, kPatchHeaderSize);
    for (uint32_t i = 0; i < n; ++i) {
        const _PATCH_HEADER_STU h = DecodePatchHeader(file + first + kPatchHeaderSize * i);
        if (h.id != id) continue;
        if (found != nullptr) *found = h;
        return true;
    }
    return false;
}

void SizePoolKey(CKeyMapObj* key, tagConfigPoolStu* counts) {
    const uint32_t s = key->GetSize();
    switch (key->GetKind()) {
    case ECK_KEY_KIND_SS: {
        // SS keys are stored in chunks, each followed by a 2-byte CRC; that accounts for the 2 *
        // chunks in Length, and KeyNum counts one header per chunk.
        const uint32_t chunks = CeilDiv(s, kKeyChunkSize);
        uint32_t pad;
        // Small keys with id 2 or 3 are padded so that key plus 2 bytes fills 128 (size 100 gives
        // pad 26). Other ids pad the size to a multiple of 4, so size 10 gives pad 2.
        if (key->GetId() == 2 || key->GetId() == 3)
            pad = s + 2 >= 128 ? s + 2 : 126 - s;
        else
            pad = s % 4 != 0 ? 4 - s % 4 : 0;
        key->SetPad(pad);
        tagConfigPoolItem& ss = counts->pool[ECK_POOL_SS];
        ss.KeyNum = static_cast<uint16_t>(ss.KeyNum + chunks);
        ss.Length += s + 2 * chunks + pad;
        break;
    }
    case ECK_KEY_KIND_SH:
        // An SH key of at most one unit gets neither a header nor pool space; a larger one takes
        // whole units.
        if (s > kSHKeyUnit) {
            ++counts->pool[ECK_POOL_SH].KeyNum;
            counts->pool[ECK_POOL_SH].Length += static_cast<uint32_t>(RoundUp(s, kSHKeyUnit));
        }
        break;
    case ECK_KEY_KIND_DS:
        // Empty DS and DH keys are not counted; a DS key takes its size plus 2 bytes.
        if (s > 0) {
            ++counts->pool[ECK_POOL_DS].KeyNum;
            counts->pool[ECK_POOL_DS].Length += s + 2;
        }
        break;
    case ECK_KEY_KIND_DH:
        if (s > 0) {
            ++counts->pool[ECK_POOL_DH].KeyNum;
            counts->pool[ECK_POOL_DH].Length += static_cast<uint32_t>(RoundUp(s, kDHKeyUnit));
        }
        break;
    default:
        break;
    }
}

long PacketKeyHeader(CKeyMapObj* key, KeyPoolCursor& at) {
    const uint32_t s = key->GetSize();
    // An empty key still moves the cursor by its pad and records the position, but it returns
    // failure with no header written.
    if (s == 0) {
        at.position += key->GetPad();
        key->SetPosition(at.position);
        return KIMG_FAILED;
    }
    const uint32_t chunks = CeilDiv(s, kKeyChunkSize);
    const uint64_t stored = uint64_t{s} + 2ull * chunks;
    const uint64_t lastChunkAt = at.position + uint64_t{chunks - 1} * (kKeyChunkSize + 2);
    // Every check comes before any write. The ids of all chunks must stay within the mask, the
    // headers and data must fit, and the last chunk's offset must be encodable; on failure the
    // buffer and the cursor are unchanged.
    if (uint64_t{key->GetId()} + chunks - 1 > kKeyIdMask || !HeaderFits(at, uint64_t{kKeyHeaderSize} * chunks) ||
        !plat::Fits(at.position, stored, at.capacity) || lastChunkAt >= kKeyOffsetLimit)
        return KIMG_FAILED;
    const uint8_t* data = key->GetData();
    for (uint32_t k = 0, done = 0; done < s; ++k) {
        const uint32_t piece = std::min(s - done, kKeyChunkSize);
        // Chunk k gets id + k and a size that counts its 2-byte CRC. Example: a key one chunk plus
        // 10 bytes long is stored as two chunks, the second with size 12, taking size + 4 bytes in
        // all.
        EncodeKeyHeader(at.pool + at.header, key->GetId() + k, piece + 2, at.position);
        std::memcpy(at.pool + at.position, data + done, piece);
        plat::StoreLe16(at.pool + at.position + piece, CRC16_CALC(data + done, piece));
        at.position += piece + 2;
        at.header += kKeyHeaderSize;
        done += piece;
    }
    // The key's recorded position is where the next key may start, after the pad, not where its
    // data began.
    at.position += key->GetPad();
    key->SetPosition(at.position);
    return KIMG_OK;
}

long PacketSHKeyHeader(CKeyMapObj* key, KeyPoolCursor& at) {
    const uint32_t s = key->GetSize();
    // The position is recorded before the size test, so a key of at most one unit writes nothing
    // and leaves the cursor where it was.
    key->SetPosition(at.position);
    if (s <= kSHKeyUnit) return KIMG_OK;
    const uint64_t a = RoundUp(s, kSHKeyUnit);
    uint8_t header[kKeyHeaderSize];
    // The data must start on a unit boundary, and the header stores size and offset in units. The
    // encoding is tried on a local header first, so nothing is copied when it fails.
    if (at.position % kSHKeyUnit != 0 || !HeaderFits(at, kKeyHeaderSize) || !plat::Fits(at.position, a, at.capacity) ||
        !EncodeKeyHeader(header, key->GetId(), static_cast<uint32_t>(a / kSHKeyUnit), at.position / kSHKeyUnit))
        return KIMG_FAILED;
    std::memcpy(at.pool + at.header, header, kKeyHeaderSize);
    std::memcpy(at.pool + at.position, key->GetData(), s);
    // The tail up to the unit boundary is zeroed; with a unit of U, a size of U + 1 takes 2U
    // bytes.
    std::memset(at.pool + at.position + s, 0, a - s);
    at.position += static_cast<uint32_t>(a);
    at.header += kKeyHeaderSize;
    key->SetPosition(at.position);
    return KIMG_OK;
}

long PacketDHKeyHeader(CKeyMapObj* key, KeyPoolCursor& at) {
    // The cursor is aligned to a DH unit before any other check, so an empty or failing key still
    // moves it whenever start is within capacity.
    const uint64_t start = RoundUp(at.position, kDHKeyUnit);
    const uint32_t s = key->GetSize();
    if (start > at.capacity) return KIMG_FAILED;
    at.position = static_cast<uint32_t>(start);
    key->SetPosition(at.position);
    if (s == 0) return KIMG_FAILED;
    // The offset is stored in units counted from 2 units into the pool, so start must be at least
    // 2 units. All checks run before anything is written.
    if (start < 2 * kDHKeyUnit || !HeaderFits(at, kDHKeyHeaderSize) || !plat::Fits(start, s, at.capacity) ||
        !EncodeDHKeyHeader(at.pool + at.header, key->GetId(), s, static_cast<uint32_t>(start / kDHKeyUnit - 2)))
        return KIMG_FAILED;
    std::memcpy(at.pool + at.position, key->GetData(), s);
    at.position += s;
    at.header += kDHKeyHeaderSize;
    key->SetPosition(at.position);
    return KIMG_OK;
}

long ParseKeyHeader(const uint8_t* pool, CKeyMapObj* key, uint32_t header, uint32_t length) {
    if (!plat::Fits(header, kKeyHeaderSize, length)) return KIMG_FAILED;
    const uint8_t* h = pool + header;
    const KeyHeaderFields f = DecodeKeyHeader(h);
    // The id and position are set before the CRC test, so a key read from a damaged header still
    // carries them.
    key->SetId(f.id);
    key->SetPosition(f.offset);
    if (!IsKeyHeaderSealed(h)) return KIMG_FAILED;
    if (f.size < 2) {
        KimgErrorLine("ERROR: Header list is error.\n");
        return KIMG_KEY_HEADER_ERROR;
    }
    // The stored size counts the 2 bytes that follow the data. They are not taken into the key and
    // not checked here.
    const uint32_t size = f.size - 2;
    if (!plat::Fits(f.offset, size, length)) {
        KimgErrorLine("id(%03X) offset(%08X) calculate is error.\n", f.id, f.offset);
        return KIMG_KEY_OFFSET_ERROR;
    }
    key->SetKeyData(size, pool + f.offset);
    return KIMG_OK;
}

long ParseKeyHeaderEx(CKeyMapObj* key, uint32_t* header, const uint8_t* file, uint32_t length) {
    if (!plat::Fits(*header, kPatchHeaderSize, length)) return KIMG_FAILED;
    const uint8_t* h = file + *header;
    // Unlike ParseKeyHeader, this checks the CRC before any field reaches key, and the stored size
    // is the data size with nothing after it.
    if (!IsPatchHeaderSealed(h)) return KIMG_FAILED;
    const _PATCH_HEADER_STU f = DecodePatchHeader(h);
    key->SetId(f.id);
    key->SetPosition(f.offset);
    if (!plat::Fits(f.offset, f.size, length)) {
        KimgErrorLine("id(%03X) offset(%08X) calculate is error.\n", f.id, f.offset);
        return KIMG_KEY_HEADER_ERROR;
    }
    // The header offset moves on to the next patch header only on success.
    key->SetKeyData(f.size, file + f.offset);
    *header += kPatchHeaderSize;
    return KIMG_OK;
}
