/*
 * Checks the checksum helpers against fixed check values and against a byte-at-a-time table loop.
 * The helpers covered are CRC16, CRC7 and CRC32, the sliced and chunked CRC32 updates, and the
 * ALIGN_BYTE and ALIGN_BYTE_CRC padding helpers. Random data comes from seeded generators, so
 * every run checks the same bytes. The CRC32 here is pinned both to its own check value and to
 * four table entries, so a change to either the table or the loop shows up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "image/fimbrel.h"
#include "internal/crc.h"

namespace {

// Views a C string's characters as bytes for the checksum calls.
const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// The byte-at-a-time loop with the 256-entry table, as the format defines it.
uint32_t ReferenceCrc32(const uint8_t* p, size_t n) {
    // The state starts at all ones. Each byte indexes the table with the low byte of the state xor
    // the input, then the state shifts right by 8, and the result is inverted. With empty input,
    // FFFFFFFF xor FFFFFFFF gives 0.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = (c >> 8) ^ crc::Table32(static_cast<uint8_t>((c ^ p[i]) & 0xFF));
    return c ^ 0xFFFFFFFFu;
}

}  // namespace

// With a null pointer and length 0, both CRC16 and CRC32 return 0, so a zero length must not touch
// the pointer.
TEST(Checksums, CheckValues) {
    struct Case {
        const char* text;
        uint16_t crc16;
        uint8_t crc7;
    } cases[] = {{"123456789", 0x31C3, 0xEB}, {"abc", 0x9DD6, 0x7D}};
    for (const Case& c : cases) {
        uint32_t n = static_cast<uint32_t>(std::strlen(c.text));
        EXPECT_EQ(CRC16_CALC(Bytes(c.text), n), c.crc16) << c.text;
        EXPECT_EQ(CRC7_CALC(Bytes(c.text), n), c.crc7) << c.text;
    }
    EXPECT_EQ(CRC32_CALC(Bytes("abc"), 3), 0xCFBD2469u);
    EXPECT_NE(CRC32_CALC(Bytes("abc"), 3), 0x352441C2u);  // the common CRC-32 of "abc"
    EXPECT_EQ(CRC16_CALC(nullptr, 0), 0);
    EXPECT_EQ(CRC32_CALC(nullptr, 0), 0u);
    // These pin four table entries so that a changed table fails here, independently of the check
    // values.
    EXPECT_EQ(crc::Table32(0), 0u);
    EXPECT_EQ(crc::Table32(1), 0x0E939C67u);
    EXPECT_EQ(crc::Table32(128), 0x681BB522u);
    EXPECT_EQ(crc::Table32(255), 0x4A63ADE1u);
}

// Over 200 seeded buffers of 1 to 16 bytes, the CRC7 result always has its low bit set.
TEST(Checksums, Crc7AlwaysHasBitZeroSet) {
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        uint8_t buf[16];
        for (uint8_t& b : buf) b = static_cast<uint8_t>(rng());
        EXPECT_EQ(CRC7_CALC(buf, 1 + i % 16) & 1, 1);
    }
}

// Offsets 0 to 7 cover every alignment modulo 8. The lengths sit below, at and above multiples of
// 16 and 64. The 64 spare bytes let offset 7 plus 4096 stay inside the buffer.
TEST(Checksums, FastCrc32EqualsTheByteLoopAtEveryLengthAndAlignment) {
    std::mt19937 rng(1);
    std::vector<uint8_t> data(4096 + 64);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t len : {0u, 1u, 7u, 15u, 16u, 17u, 31u, 33u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 255u,
                           1000u, 4095u, 4096u}) {
            uint32_t expected = ReferenceCrc32(data.data() + offset, len);
            EXPECT_EQ(CRC32_CALC(data.data() + offset, static_cast<uint32_t>(len)), expected) << offset << "+" << len;
            EXPECT_EQ(crc::Finish32(crc::Update32Sliced(crc::kStart, data.data() + offset, len)), expected)
                << offset << "+" << len;
        }
    // Update32 carries an unfinished state across calls and only Finish32 applies the final
    // inversion. So 100 bytes then 900 bytes equal one pass over 1000.
    uint32_t split = crc::Update32(crc::Update32(crc::kStart, data.data(), 100), data.data() + 100, 900);
    EXPECT_EQ(crc::Finish32(split), ReferenceCrc32(data.data(), 1000));
}

TEST(Checksums, FastCrc32OverAWholeFlashImage) {
    std::mt19937 rng(2);
    // The 4 MiB image is mostly 0xFF with every third byte random, which fits the uint32_t length
    // of CRC32_CALC.
    std::vector<uint8_t> image(4u << 20, 0xFF);
    for (size_t i = 0; i < image.size(); i += 3) image[i] = static_cast<uint8_t>(rng());
    uint32_t expected = ReferenceCrc32(image.data(), image.size());
    EXPECT_EQ(CRC32_CALC(image.data(), static_cast<uint32_t>(image.size())), expected);
    EXPECT_EQ(crc::Finish32(crc::Update32Sliced(crc::kStart, image.data(), image.size())), expected);
    // A running state carried across uneven pieces gives the same value.
    uint32_t state = crc::kStart;
    // The piece sizes grow as 1, 8, 29, 92 and so on, and min clamps the last piece to the bytes
    // left.
    for (size_t at = 0, piece = 1; at < image.size(); at += piece, piece = piece * 3 + 5)
        state = crc::Update32(state, image.data() + at, std::min(piece, image.size() - at));
    EXPECT_EQ(crc::Finish32(state), expected);
}

// ALIGN_BYTE rounds up to a multiple of unit (1025 gives 2048, and 1 to 256 gives 256). Exact
// multiples and 0 stay as they are, 0xFFFFFFFF stays rather than wrapping, and a unit of 0 returns
// the value unchanged.
TEST(Checksums, AlignByte) {
    struct Case {
        uint32_t value, unit, expected;
    } cases[] = {{1024, 1024, 1024}, {1025, 1024, 2048}, {0, 1024, 0}, {1, 256, 256},
                 {0xFFFFFFFFu, 1024, 0xFFFFFFFFu}, {5, 0, 5}};
    for (const Case& c : cases) EXPECT_EQ(ALIGN_BYTE(c.value, c.unit), c.expected) << c.value << "/" << c.unit;
}

// ALIGN_BYTE_CRC pads 1000 up to 1024 and folds 24 0xFF bytes into the running CRC. The result
// equals the CRC of the 1024-byte buffer with its erased tail.
TEST(Checksums, AlignByteCrcContinuesOverErasedPadding) {
    std::vector<uint8_t> data(1024, 0xFF);
    for (int i = 0; i < 1000; ++i) data[i] = static_cast<uint8_t>(i * 7);
    uint32_t length = 1000;
    uint32_t crc = CRC32_CALC(data.data(), 1000);
    ALIGN_BYTE_CRC(&length, &crc, 1024);
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(crc, CRC32_CALC(data.data(), 1024));

    // The new bytes are 0x11, so an unchanged CRC at the aligned length 2048 shows that no padding
    // was folded in.
    data.resize(2048, 0x11);
    length = 2048;
    uint32_t whole = CRC32_CALC(data.data(), 2048);
    crc = whole;
    ALIGN_BYTE_CRC(&length, &crc, 1024);
    EXPECT_EQ(length, 2048u);
    EXPECT_EQ(crc, whole);
}
