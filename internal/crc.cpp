/*
 * Computes CRC-16, CRC-32 and CRC-7 over byte buffers. The CRC-32 goes through crc::Update32,
 * which chooses once per process between a carry-less multiply folding path on x86-64 and the
 * sliced-table path. Both paths use kTables, which is built at compile time. The folding path
 * hands its final 128-bit remainder and any tail of 0 to 15 bytes to Update32Sliced.
 */
#include "internal/crc.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kPoly32 = 0x681BB522u;
constexpr int kSlices = 16;

// Entry i is the CRC-16 step for the 4-bit value i, so each byte takes two lookups, high nibble
// first.
constexpr std::array<uint16_t, 16> kCrc16Nibble = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
};

// Table k gives the CRC-32 step of a byte followed by k zero bytes, so sixteen bytes fold in
// one step (slicing); table 0 is the byte-at-a-time table.
constexpr std::array<std::array<uint32_t, 256>, kSlices> MakeTables() {
    std::array<std::array<uint32_t, 256>, kSlices> t {};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Does one reflected bit step eight times: shift right, then XOR the polynomial if the bit
        // shifted out was 1.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly32 : c >> 1;
        t[0][n] = c;
    }
    for (int k = 1; k < kSlices; ++k)
        for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr auto kTables = MakeTables();

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // the host is little-endian (checked below)
}

static_assert(std::endian::native == std::endian::little, "records are little-endian");

#if defined(__x86_64__)

// Carry-less multiply folding: the message is cut into 16-byte blocks and four running 128-bit
// remainders are carried 64 bytes ahead at a time; the last remainder goes through the table.
// Fold constants for a distance of d bits: (x^(d+32) mod P) and (x^(d-32) mod P), reflected and
// shifted left by one, P = x^32 + 0x44ADD816 (the normal form of the table's polynomial).
constexpr uint64_t FoldConstant(int exponent) {
    constexpr uint64_t kPolyNormal = 0x144ADD816ull;
    uint64_t r = 1;
    for (int i = 0; i < exponent; ++i) {
        r <<= 1;
        // Computes x^exponent mod P by multiplying by x once per step and reducing whenever bit 32
        // becomes set.
        if (r >> 32) r ^= kPolyNormal;
    }
    uint32_t reflected = 0;
    for (int i = 0; i < 32; ++i)
        if ((r >> i) & 1) reflected |= 1u << (31 - i);
    return static_cast<uint64_t>(reflected) << 1;
}

constexpr size_t kFoldMinimum = 64;
// Four 128-bit lanes each move forward 512 bits per loop pass. The 128-bit constants merge the
// lanes and absorb single blocks.
constexpr uint64_t kFold512Low = FoldConstant(512 + 32);
constexpr uint64_t kFold512High = FoldConstant(512 - 32);
constexpr uint64_t kFold128Low = FoldConstant(128 + 32);
constexpr uint64_t kFold128High = FoldConstant(128 - 32);

__attribute__((target("pclmul"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    // Selector 0x00 multiplies the low halves of x and k, and 0x11 multiplies the high halves.
    // XORing both products into next carries x forward by the fold distance.
    __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

inline __m128i Block(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

__attribute__((target("pclmul"))) uint32_t Update32Folded(uint32_t c, const uint8_t* p, size_t n) {
    using crc::Update32Sliced;
    if (n < kFoldMinimum) return Update32Sliced(c, p, n);
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
    // The running state goes into the low 32 bits of the first block, matching how Update32Sliced
    // XORs c into its first word.
    __m128i x0 = _mm_xor_si128(Block(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = Block(p + 16);
    __m128i x2 = Block(p + 32);
    __m128i x3 = Block(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        x0 = Fold(x0, k512, Block(p));
        x1 = Fold(x1, k512, Block(p + 16));
        x2 = Fold(x2, k512, Block(p + 32));
        x3 = Fold(x3, k512, Block(p + 48));
        p += 64;
        n -= 64;
    }
    // Merges the lanes in order, moving x0 on by 128 bits into x1, then into x2, then into x3.
    __m128i x = Fold(Fold(Fold(x0, k128, x1), k128, x2), k128, x3);
    while (n >= 16) {
        x = Fold(x, k128, Block(p));
        p += 16;
        n -= 16;
    }
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    // Reduces the 16 remainder bytes through the table starting from 0, then continues over the 0
    // to 15 bytes that are left.
    return Update32Sliced(Update32Sliced(0, rest, sizeof rest), p, n);
}

bool FoldingSupported() {
    // Sets up the processor data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul");
}

#endif

}  // namespace

uint16_t CRC16_CALC(const uint8_t* data, uint32_t length) {
    uint16_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t b = data[i];
        // Each nibble shifts 4 bits out of the top. The table entry for those bits XOR the
        // incoming nibble is folded back in.
        crc = static_cast<uint16_t>((crc << 4) ^ kCrc16Nibble[(crc >> 12) ^ (b >> 4)]);
        crc = static_cast<uint16_t>((crc << 4) ^ kCrc16Nibble[(crc >> 12) ^ (b & 0x0F)]);
    }
    return crc;
}

namespace crc {

uint32_t Update32Sliced(uint32_t c, const uint8_t* p, size_t n) {
    const auto& t = kTables;
    while (n >= 16) {
        // The first byte of the 16 is followed by 15 more, so it uses table 15, and the last byte
        // uses table 0.
        uint32_t a = Load32(p) ^ c;
        uint32_t b = Load32(p + 4);
        uint32_t d = Load32(p + 8);
        uint32_t e = Load32(p + 12);
        c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
            t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
            t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
        p += 16;
        n -= 16;
    }
    while (n-- > 0) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return c;
}

uint32_t Update32(uint32_t c, const uint8_t* p, size_t n) {
#if defined(__x86_64__)
    // The local static is initialised once and thread-safe, so the processor is checked only on
    // the first call.
    static const bool folding = FoldingSupported();
    if (folding) return Update32Folded(c, p, n);
#endif
    return Update32Sliced(c, p, n);
}

uint32_t Extend32(uint32_t finished, uint8_t fill, uint32_t count) {
    // Undoes the final inversion, feeds in count bytes and inverts again. So
    // Extend32(CRC32_CALC(d), 0xFF, 3) equals the CRC of d followed by three 0xFF bytes.
    uint32_t c = finished ^ 0xFFFFFFFFu;
    while (count-- > 0) c = (c >> 8) ^ kTables[0][(c ^ fill) & 0xFF];
    return c ^ 0xFFFFFFFFu;
}

uint32_t Table32(uint8_t n) { return kTables[0][n]; }

}  // namespace crc

uint32_t CRC32_CALC(const uint8_t* data, uint32_t length) {
    return crc::Finish32(crc::Update32(crc::kStart, data, length));
}

uint8_t CRC7_CALC(const uint8_t* data, uint32_t length) {
    uint8_t c = 0;
    for (uint32_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            // The feedback is the register's top bit XOR the message bit, taking bits from the
            // most significant first. 0x09 is x^3 + 1.
            uint8_t feedback = static_cast<uint8_t>(((c >> 6) ^ (data[i] >> bit)) & 1);
            c = static_cast<uint8_t>((c << 1) & 0x7F);
            if (feedback) c ^= 0x09;
        }
    }
    // Moves the 7-bit CRC into the top seven bits and sets bit 0.
    return static_cast<uint8_t>((c << 1) | 1);
}
