/*
 * Checks both hex conversions. For text to bytes it covers separated, packed, capped, odd-length,
 * empty and null input, checks that nothing is written past the count, and checks that a null
 * destination still gives the same count. For bytes to text it checks lower-case digits and that a
 * zero, negative or null input gives empty text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "station/hextext.h"

namespace {

TEST(HexText, TextToBytes) {
    struct Case {
        const char* text;
        int max;
        int count;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"a1 b2,c3", 6, 3, {0xA1, 0xB2, 0xC3}},
        {"001122334455", 12, 6, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"001122334455", 2, 2, {0x00, 0x11}},
        {"1g2", 6, 2, {0x01, 0x02}},  // conversion stops at the first non-hex character
        {"abc", 6, 2, {0xAB, 0x0C}},
        {"", 6, 0, {}},
        {nullptr, 6, 0, {}},
    };
    for (const Case& c : cases) {
        // Eight 0xEE bytes give room for the largest count, six, plus the sentinel that is checked
        // at out[count].
        std::vector<unsigned char> out(8, 0xEE);
        EXPECT_EQ(corvel::HexTextToBytes(c.text, out.data(), c.max), c.count) << (c.text ? c.text : "null");
        // An odd trailing digit becomes a byte of its own: "abc" gives 0xAB, then 0x0C.
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + c.count), c.bytes);
        EXPECT_EQ(out[static_cast<size_t>(c.count)], 0xEE) << "nothing past the count";
        // With a null destination the call only counts, and it must match the filled run.
        EXPECT_EQ(corvel::HexTextToBytes(c.text, nullptr, c.max), c.count);
    }
}

TEST(HexText, BytesToText) {
    const unsigned char bytes[] = {0x0A, 0xFF, 0x00};
    // Each byte gives two lower-case digits, so 0x0A becomes "0a".
    EXPECT_EQ(corvel::BytesToHexText(bytes, 2), "0aff");
    EXPECT_EQ(corvel::BytesToHexText(bytes, 3), "0aff00");
    EXPECT_EQ(corvel::BytesToHexText(bytes, 0), "");
    EXPECT_EQ(corvel::BytesToHexText(bytes, -1), "");
    EXPECT_EQ(corvel::BytesToHexText(nullptr, 2), "");
}

}  // namespace
