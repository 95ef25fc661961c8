/*
 * Checks conversion between multibyte text and UTF-16 in both directions, for the UTF-8 page and
 * for the ANSI page that STATION_ANSI_CODEPAGE selects; bad UTF-8 decodes to U+FFFD and an unknown
 * page name falls back to UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/codepage.h"

using plat::CodePage;

TEST(CodePage, Utf8RoundTrip) {
    std::string text = "Kopfh\xC3\xB6rer \xE4\xB8\xAD \xF0\x9F\x8E\xA7";
    std::u16string wide = plat::MultiByteToUtf16(text, CodePage::Utf8);
    EXPECT_EQ(wide, u"Kopfh\u00F6rer \u4E2D \U0001F3A7");
    EXPECT_EQ(plat::Utf16ToMultiByte(wide, CodePage::Utf8), text);
    EXPECT_EQ(plat::Utf16ToMultiByte(wide, CodePage::Ansi), text);  // the default ANSI page is UTF-8
}

TEST(CodePage, Cp1252AndUnmappableCharacters) {
    ::setenv("STATION_ANSI_CODEPAGE", "CP1252", 1);
    EXPECT_EQ(plat::MultiByteToUtf16("caf\xE9 \x80", CodePage::Ansi), u"caf\u00E9 \u20AC");
    EXPECT_EQ(plat::Utf16ToMultiByte(u"caf\u00E9 \u20AC", CodePage::Ansi), "caf\xE9 \x80");
    // Each character the page lacks becomes one '?', including the emoji that takes two UTF-16
    // units.
    EXPECT_EQ(plat::Utf16ToMultiByte(u"a\u4E2Db\U0001F3A7c", CodePage::Ansi), "a?b?c");
}

TEST(CodePage, InvalidUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(plat::MultiByteToUtf16("a\xFF" "b", CodePage::Utf8), u"a\uFFFDb");
    // Empty input gives empty output rather than failing.
    EXPECT_EQ(plat::MultiByteToUtf16("", CodePage::Utf8), u"");
}

TEST(CodePage, UnknownCodePageFallsBackToUtf8) {
    ::setenv("STATION_ANSI_CODEPAGE", "NO-SUCH-PAGE", 1);
    EXPECT_EQ(plat::MultiByteToUtf16("ok", CodePage::Ansi), u"ok");
}
