/*
 * Checks the conversions among ANSI text, UTF-16 and UTF-8: with no code page set ANSI means
 * UTF-8, CP1252 maps single bytes and turns each unmappable character into one '?', every input
 * stops at its first zero, and AnsiToUtf8Bytes writes only whole characters within its capacity.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/textconv.h"

namespace {

// Sets the ANSI code page for one test (the test main clears it before the next).
class AnsiCodePage : public testing::Test {
protected:
    // The overwrite flag 1 lets a later call in the same test replace the code page.
    void Use(const char* cp) { ::setenv("STATION_ANSI_CODEPAGE", cp, 1); }
};

const std::string kEuroCafeUtf8 = "\xE2\x82\xAC caf\xC3\xA9";

}  // namespace

TEST_F(AnsiCodePage, Utf8IsTheDefault) {
    EXPECT_EQ(AnsiToUnicode(kEuroCafeUtf8), u"\u20AC caf\u00E9");
    EXPECT_EQ(UnicodeToAnsi(u"\u20AC caf\u00E9"), kEuroCafeUtf8);
    EXPECT_EQ(AnsiToUtf8(kEuroCafeUtf8.c_str()), kEuroCafeUtf8);
    EXPECT_EQ(Utf8ToAnsi(kEuroCafeUtf8.c_str()), kEuroCafeUtf8);
    EXPECT_EQ(Utf8ToUnicode("\xF0\x9F\x8E\xA7"), u"\U0001F3A7");
    EXPECT_EQ(UnicodeToUtf8(u"\U0001F3A7"), "\xF0\x9F\x8E\xA7");
}

TEST_F(AnsiCodePage, Cp1252RoundTripAndUnmappableCharacters) {
    Use("CP1252");
    const std::string ansi = "\x80 caf\xE9";
    EXPECT_EQ(AnsiToUnicode(ansi), u"\u20AC caf\u00E9");
    EXPECT_EQ(AnsiToUtf8(ansi.c_str()), kEuroCafeUtf8);
    EXPECT_EQ(Utf8ToAnsi(kEuroCafeUtf8.c_str()), ansi);
    // The middle character has no CP1252 byte, so that one character becomes one '?' while the
    // letters around it pass through.
    EXPECT_EQ(UnicodeToAnsi(u"a\u4E2Db"), "a?b");
    EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "?");
}

TEST_F(AnsiCodePage, InputEndsAtTheFirstZero) {
    // The view holds five units, but the zero at index 2 ends the input, so only "ab" converts.
    EXPECT_EQ(AnsiToUnicode(std::string_view("ab\0cd", 5)), u"ab");
    EXPECT_EQ(UnicodeToUtf8(std::u16string_view(u"x\0y", 3)), "x");
    EXPECT_EQ(Utf8ToAnsi(""), "");
    EXPECT_EQ(AnsiToUtf8(nullptr), "");
}

TEST_F(AnsiCodePage, Utf8BytesNeverPassTheCapacity) {
    Use("CP1252");
    uint8_t out[8];
    // Starting at -1 shows whether the call really set the count.
    int count = -1;
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(AnsiToUtf8Bytes("", &count, out, sizeof out), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out[0], 0xEE);

    // "\x80\x80\x80" is three euro signs of three UTF-8 bytes each.
    struct Case {
        size_t capacity;
        int count;
    } cases[] = {{9, 9}, {8, 6}, {5, 3}, {2, 0}, {0, 0}};
    for (const Case& c : cases) {
        uint8_t buf[16];
        std::memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(AnsiToUtf8Bytes("\x80\x80\x80", &count, buf, c.capacity), 0);
        EXPECT_EQ(count, c.count) << c.capacity;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), count), std::string("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", count));
        // The byte at index capacity keeps its 0xEE fill, so neither a character nor a terminator
        // went past the limit.
        EXPECT_EQ(buf[c.capacity], 0xEE) << c.capacity;
    }
}
