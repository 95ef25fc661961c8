#pragma once
// The key header codec shared by the key pools, the key image file, the EEPROM image, key-pool
// images, key patch files and UAM key files. Internal to the image library.
//
//   kind 0 (SS, DS, EEPROM), 6 bytes: id bits 0-10, stored size (data + 2) bits 11-21, offset bits
//     0-9 in bits 22-31, offset bits 10-17 in byte 4, CRC-7 of bytes 0-4 in byte 5
//   kind 1 (SH), 6 bytes: as kind 0 with the size and the offset in 64-byte units
//   kind 3 (DH), 7 bytes: id bits 0-11, size bits 12-28, bits 29-31 kept, u16 offset / 4096 - 2,
//     CRC-7 of bytes 0-5
//   11 bytes: u16 id, u32 size, u32 offset from the file start, CRC-7 of bytes 0-9
// Offsets count from the first byte of the pool (of the file for 11-byte headers).

#include <cstdint>

#include "image/keys/cfgpool.h"
#include "image/keys/keymapobj.h"

constexpr uint32_t kKeyHeaderSize = 6;
constexpr uint32_t kDHKeyHeaderSize = 7;
constexpr uint32_t kPatchHeaderSize = 11;
// A longer kind-0 key is stored as chunks of this many data bytes, chunk k with id + k.
constexpr uint32_t kKeyChunkSize = 2044;
constexpr uint32_t kKeyIdMask = 0x7FF;
constexpr uint32_t kKeyOffsetLimit = 1u << 18;
constexpr uint32_t kDHKeyIdMask = 0xFFF;
constexpr uint32_t kDHKeySizeLimit = 1u << 17;
constexpr uint32_t kDHKeyUnit = 4096;
constexpr uint32_t kSHKeyUnit = 64;

#pragma pack(push, 1)
struct _PATCH_HEADER_STU {
    uint16_t id;
    uint32_t size;
    uint32_t offset;
    uint8_t crc7;
};
#pragma pack(pop)
static_assert(sizeof(_PATCH_HEADER_STU) == kPatchHeaderSize);

// The fields of a kind-0 or kind-1 header as stored (size and offset in the header's units).
struct KeyHeaderFields {
    uint16_t id;
    uint32_t size;
    uint32_t offset;
};

// Writes a kind-0 or kind-1 header with its CRC-7; false (nothing written) when a field does not
// fit its bits.
bool EncodeKeyHeader(uint8_t* out, uint32_t id, uint32_t size, uint32_t offset);
KeyHeaderFields DecodeKeyHeader(const uint8_t* in);
bool IsKeyHeaderSealed(const uint8_t* in);
// Writes a kind-3 header, keeping bits 29-31 of the u32 already at out; false when a field does
// not fit.
bool EncodeDHKeyHeader(uint8_t* out, uint32_t id, uint32_t size, uint32_t offsetUnits);
void EncodePatchHeader(uint8_t* out, uint16_t id, uint32_t size, uint32_t offset);
_PATCH_HEADER_STU DecodePatchHeader(const uint8_t* in);
bool IsPatchHeaderSealed(const uint8_t* in);

// How many of count headers of size bytes from first lie inside length bytes.
uint32_t HeadersInside(uint32_t length, uint32_t first, uint32_t count, uint32_t size);
// The first of count kind-0 headers from first (those inside length) whose id (bits 0-10) is id;
// true when found. The CRC-7 is not checked.
bool FindKeyHeader(const uint8_t* pool, uint32_t length, uint32_t first, uint32_t count, uint16_t id,
                   KeyHeaderFields* found);
// The same for 11-byte headers (offsets from the file start).
bool FindPatchHeader(const uint8_t* file, uint32_t length, uint32_t first, uint32_t count, uint16_t id,
                     _PATCH_HEADER_STU* found);

// Where a pool packer writes: headers from header up to headerEnd (the data offset), data from
// position; nothing at or beyond capacity.
struct KeyPoolCursor {
    uint8_t* pool;
    uint32_t header;
    uint32_t headerEnd;
    uint32_t position;
    uint32_t capacity;
};

// Adds one key to the per-pool key counts and lengths of counts; sets an SS key's pad.
void SizePoolKey(CKeyMapObj* key, tagConfigPoolStu* counts);
// Writes a key in kind-0 form (chunks, each followed by its CRC-16), then skips its pad. 0, or 1
// for a key of size 0 (its pad is still skipped) and for a key that does not fit the cursor's
// bounds or the header fields (nothing written).
long PacketKeyHeader(CKeyMapObj* key, KeyPoolCursor& at);
// Kind-1 form, data zero-padded to 64 bytes; keys of 64 bytes or fewer are skipped. 0, or 1 for a
// key that does not fit.
long PacketSHKeyHeader(CKeyMapObj* key, KeyPoolCursor& at);
// Kind-3 form at the next 4 KiB boundary. 0, or 1 for a key of size 0 or one that does not fit.
long PacketDHKeyHeader(CKeyMapObj* key, KeyPoolCursor& at);
// One kind-0 header at header into key: 0; 1 for a bad CRC-7 or a header past length; 513 for a
// stored size below 2; 514 for data past length.
long ParseKeyHeader(const uint8_t* pool, CKeyMapObj* key, uint32_t header, uint32_t length);
// One 11-byte header at *header into key; *header advances by 11 on success. 0; 1 for a bad CRC-7
// or a header past length; 513 for data past length.
long ParseKeyHeaderEx(CKeyMapObj* key, uint32_t* header, const uint8_t* file, uint32_t length);
