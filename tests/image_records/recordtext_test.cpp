/*
 * Tests the text helpers that turn record fields into packed numbers and back: version and time
 * packing, the version, id and time texts of a partition entry and of firmware info, and bounded
 * copies of fixed-size name fields. Many checks fill the buffer with 'x' first to confirm no
 * helper writes past its field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/records/ksysrecords.h"
#include "image/records/recordtext.h"

namespace {

TEST(RecordText, VersionPacksHighByteFirst) {
    struct Case {
        const char* text;
        bool dotted;
        uint32_t packed;
    } cases[] = {
        {"8,0,1,2", false, 0x08000102}, {"1.0.2.37", true, 0x01000225}, {"8.0.1.2", false, 0},
        {"8,0,1,2", true, 0},          {"1,2,3", false, 0},           {"", false, 0},
        {"255,255,255,255", false, 0xFFFFFFFF},
        // Numbers past a byte are not cut: they run into the next byte up.
        {"8,0,1,512", false, 0x08000300}, {"1.0.0.-1", true, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packVersion(c.text, c.dotted), c.packed) << c.text;
    }
}

TEST(RecordText, VersionTextStaysInsideItsField) {
    char field[16];
    std::memset(field, 'x', sizeof field);
    // unpackVersion fills exactly 12 bytes, the text then zeros through index 11, and leaves index
    // 12 untouched.
    unpackVersion(0x08000102, field, true);
    EXPECT_STREQ(field, "8.0.1.2");
    EXPECT_EQ(field[11], 0);
    EXPECT_EQ(field[12], 'x');

    // An erased entry needs 15 characters; the text is cut inside the 12 bytes.
    std::memset(field, 'x', sizeof field);
    unpackVersion(0xFFFFFFFF, field, false);
    EXPECT_EQ(std::string(field), "255,255,255");
    EXPECT_EQ(field[12], 'x');
}

TEST(RecordText, TimePacksAndUnpacks) {
    uint8_t t[6];
    packTime(t, "2022-5-25 8:0:0");
    const uint8_t expected[6] = {22, 5, 25, 8, 0, 0};
    EXPECT_EQ(0, std::memcmp(t, expected, 6));

    // A date with no time part packs to all zeros.
    packTime(t, "2022-05-25");
    const uint8_t zeros[6] = {};
    EXPECT_EQ(0, std::memcmp(t, zeros, 6));

    char field[24];
    std::memset(field, 'x', sizeof field);
    // unpackTime writes 20 bytes: 19 characters and a terminator, with the year byte offset by
    // 2000.
    unpackTime(expected, field);
    EXPECT_STREQ(field, "2022-05-25 08:00:00");
    EXPECT_EQ(field[20], 'x');

    // Erased time bytes do not fit the 20-byte field and are cut there.
    const uint8_t erased[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memset(field, 'x', sizeof field);
    unpackTime(erased, field);
    EXPECT_EQ(field[19], 0);
    EXPECT_EQ(field[20], 'x');
}

TEST(RecordText, EntryTextsOfEveryKind) {
    KSYS_PARTITION_RAW raw{};
    raw.version = 0x08000102;
    raw.id = 0x1A2B;
    const uint8_t time[6] = {22, 5, 25, 8, 0, 0};
    std::memcpy(raw.time, time, 6);

    char out[64] = {};
    // The third argument picks the texts: 3 writes version, id and time at 0, 20 and 40; 1 writes
    // the version with commas even when dots are asked for; 0 writes the id; 4 writes nothing.
    raw.getAllVersion(out, false, 3);
    EXPECT_STREQ(out, "8,0,1,2");
    EXPECT_STREQ(out + 20, "1a2b");
    EXPECT_STREQ(out + 40, "2022-05-25 08:00:00");

    std::memset(out, 0, sizeof out);
    raw.getAllVersion(out, true, 3);
    EXPECT_STREQ(out, "8.0.1.2");

    std::memset(out, 0, sizeof out);
    raw.getAllVersion(out, true, 1);
    EXPECT_STREQ(out, "8,0,1,2");

    std::memset(out, 0, sizeof out);
    raw.getAllVersion(out, true, 0);
    EXPECT_STREQ(out, "1a2b");

    std::memset(out, 0, sizeof out);
    raw.getAllVersion(out, true, 4);
    EXPECT_EQ(out[0], 0);
}

TEST(RecordText, FirmwareInfoTexts) {
    KSYS_FIRMWARE_INFO fw{};
    fw.projectVersion = 0x03000102;
    const uint8_t time[6] = {24, 1, 12, 10, 30, 5};
    std::memcpy(fw.modifyTime, time, 6);
    char out[20];
    fw.getProjectVersion(out, false);
    EXPECT_STREQ(out, "3,0,1,2");
    fw.getModifyTime(out);
    EXPECT_STREQ(out, "2024-01-12 10:30:05");
}

TEST(RecordText, FieldsWithoutTerminatorAreBounded) {
    char name[16];
    // The 16-byte field is filled with no terminator when the text is long, and FieldText stops at
    // 16.
    copyProjectName(name, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(FieldText(name), "ABCDEFGHIJKLMNOP");
    copyProjectName(name, "RK70P");
    EXPECT_EQ(FieldText(name), "RK70P");
    // A short name is zero-filled to the end of the field.
    EXPECT_EQ(name[15], 0);

    EXPECT_EQ(parseHexId("1a2b"), 0x1A2Bu);
    // Only the first 8 hex digits are read; empty or non-hex text gives 0.
    EXPECT_EQ(parseHexId("DEADBEEF7"), 0xDEADBEEFu);
    EXPECT_EQ(parseHexId(""), 0u);
    EXPECT_EQ(parseHexId("zz"), 0u);
}

}  // namespace
