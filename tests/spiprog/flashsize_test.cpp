/*
 * Checks the rule that turns a three-byte JEDEC identity into a flash size in KiB, with one
 * parameterised case for each maker, type and capacity byte. Each case builds the identity array
 * from its three bytes and expects its KiB figure, and a null identity gives 0.
 */
#include <gtest/gtest.h>

#include "internal/flashsize.h"

namespace {

struct SizeCase {
    unsigned char maker, type, capacity;
    int kib;
};

class JedecSize : public testing::TestWithParam<SizeCase> {};

TEST_P(JedecSize, FollowsTheMakerRule) {
    const SizeCase& c = GetParam();
    const unsigned char id[3] = {c.maker, c.type, c.capacity};
    EXPECT_EQ(FlashSizeFromJedecId(id), c.kib);
}

// Worked values: capacity 0x15 has low nibble 5, so 2^5 x 64 = 2048 KiB, and 0xF0 keeps only
// nibble 0, giving 64 KiB. For maker 0x1F, type 0x4F gives 0x4F & 0x1F = 15, so 2^15 x 32 =
// 1048576 KiB. Type 0x50 gives 16, and 2^16 leaves nothing in 16 bits, so the size is 0.
INSTANTIATE_TEST_SUITE_P(
    Makers, JedecSize,
    testing::Values(
        // Capacity byte: 2^(low nibble) x 64 KiB for every maker of this group.
        SizeCase{0x1C, 0x30, 0x15, 2048}, SizeCase{0x20, 0x20, 0x16, 4096}, SizeCase{0x51, 0x40, 0x10, 64},
        SizeCase{0x85, 0x60, 0x14, 1024}, SizeCase{0xB3, 0x00, 0x13, 512}, SizeCase{0xC2, 0x20, 0x18, 16384},
        SizeCase{0xC8, 0x40, 0x17, 8192}, SizeCase{0xCD, 0x70, 0x11, 128}, SizeCase{0xD8, 0x40, 0x12, 256},
        SizeCase{0xEF, 0x40, 0x16, 4096}, SizeCase{0xEF, 0x40, 0xF0, 64}, SizeCase{0xEF, 0x40, 0x1F, 2097152},
        // Maker 0x1F: 2^(type & 0x1F) cut to 16 bits, x 32 KiB.
        SizeCase{0x1F, 0x47, 0x01, 4096}, SizeCase{0x1F, 0x40, 0x00, 32}, SizeCase{0x1F, 0x4F, 0x00, 1048576},
        SizeCase{0x1F, 0x50, 0x00, 0}, SizeCase{0x1F, 0x5F, 0x00, 0},
        // Any other maker.
        SizeCase{0x01, 0x40, 0x16, 0}, SizeCase{0xFF, 0xFF, 0xFF, 0}, SizeCase{0x00, 0x00, 0x00, 0}));

TEST(JedecSizeNull, IsZero) { EXPECT_EQ(FlashSizeFromJedecId(nullptr), 0); }

}  // namespace
