/*
 * Checks the little-endian helpers: stores at odd offsets write only their own bytes, loads return
 * what was stored, and bytes with the top bit set are not sign-extended.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/byteorder.h"

namespace {

TEST(ByteOrder, StoresLowByteFirstAtAnyAlignment) {
    // The 0xEE filler outside offsets 1 to 4 and 6 to 7 must survive, which shows each store
    // touches only its own width.
    std::vector<uint8_t> bytes(9, 0xEE);
    plat::StoreLe32(bytes.data() + 1, 0x12345678);
    plat::StoreLe16(bytes.data() + 6, 0xA1B2);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xEE, 0x78, 0x56, 0x34, 0x12, 0xEE, 0xB2, 0xA1, 0xEE}));
}

TEST(ByteOrder, LoadsWhatWasStored) {
    for (uint32_t value : {0u, 1u, 0x80u, 0xFFu, 0x8000u, 0xFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
        uint8_t bytes[7] = {};
        plat::StoreLe32(bytes + 3, value);
        EXPECT_EQ(plat::LoadLe32(bytes + 3), value);
        plat::StoreLe16(bytes + 1, static_cast<uint16_t>(value));
        EXPECT_EQ(plat::LoadLe16(bytes + 1), static_cast<uint16_t>(value));
    }
}

TEST(ByteOrder, HighBitsDoNotSpreadIntoTheResult) {
    const uint8_t bytes[] = {0xFF, 0x80, 0x00, 0xFE};
    EXPECT_EQ(plat::LoadLe16(bytes), 0x80FF);
    EXPECT_EQ(plat::LoadLe32(bytes), 0xFE0080FFu);
}

}  // namespace
