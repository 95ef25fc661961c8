/*
 * Converts between record fields and text. The pack functions parse with sscanf and give 0 or
 * zeros unless every part matches, the unpack functions format through FormatField into a
 * zero-filled field of fixed size, and the name helpers cut text to the record's sizes.
 */
#include "image/records/recordtext.h"

#include <cstdio>
#include <cstring>

#include "image/records/ksysrecords.h"
#include "platform/pathutil.h"

namespace {

constexpr char kShortNames[KSYS_PARTITION_COUNT][6] = {"TOP", "BT",  "DSP", "ECK",  "TOP",
                                                       "BT",  "DSP", "TUD", "BOOT", "MBT"};

// Formats into a field of size bytes: the text cut to size - 1 characters, zeros after it.
void FormatField(char* out, size_t size, const char* format, int a, int b, int c, int d, int e = 0,
                 int f = 0) {
    char text[64];
    // n is the length the text would have had, so it can exceed the 64-byte buffer. The callers'
    // fields of 12 and 20 bytes cap used well below that.
    int n = std::snprintf(text, sizeof text, format, a, b, c, d, e, f);
    size_t used = n < 0 ? 0 : static_cast<size_t>(n);
    // Capping at size - 1 keeps at least the last byte of the field zero, which acts as its
    // terminator.
    if (used > size - 1) used = size - 1;
    std::memset(out, 0, size);
    std::memcpy(out, text, used);
}

}  // namespace

const char* KsysShortName(unsigned index) {
    return index < KSYS_PARTITION_COUNT ? kShortNames[index] : "";
}

std::string FieldText(const char* field, size_t size) {
    const void* end = std::memchr(field, 0, size);
    size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - field) : size;
    return std::string(field, n);
}

uint32_t packVersion(std::string_view text, bool dotted) {
    std::string copy(text);
    int a = 0, b = 0, c = 0, d = 0;
    int got = std::sscanf(copy.c_str(), dotted ? "%d.%d.%d.%d" : "%d,%d,%d,%d", &a, &b, &c, &d);
    if (got != 4) return 0;
    // For example, "1,2,3,4" gives 0x01020304.
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
           static_cast<uint32_t>(d);
}

void unpackVersion(uint32_t version, char* out, bool dotted) {
    FormatField(out, 12, dotted ? "%d.%d.%d.%d" : "%d,%d,%d,%d", static_cast<int>(version >> 24),
                static_cast<int>((version >> 16) & 0xFF), static_cast<int>((version >> 8) & 0xFF),
                static_cast<int>(version & 0xFF));
}

void packTime(uint8_t* out, std::string_view text) {
    std::string copy(text);
    int v[6] = {};
    if (std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) {
        std::memset(out, 0, 6);
        return;
    }
    // The year is stored as an offset, so "2024-05-06 07:08:09" gives the bytes {24, 5, 6, 7, 8,
    // 9}.
    out[0] = static_cast<uint8_t>(v[0] - 2000);
    for (int i = 1; i < 6; ++i) out[i] = static_cast<uint8_t>(v[i]);
}

void unpackTime(const uint8_t* time, char* out) {
    FormatField(out, 20, "%04d-%02d-%02d %02d:%02d:%02d", time[0] + 2000, time[1], time[2], time[3],
                time[4], time[5]);
}

size_t formatPartitionId(uint32_t id, char* out) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "%x", id);
    size_t used = n < 0 ? 0 : static_cast<size_t>(n);
    // A 32-bit id gives at most 8 hex digits, so out needs 8 bytes and gets no terminator.
    std::memcpy(out, text, used);
    return used;
}

void copyProjectName(char* out, std::string_view text) {
    std::memset(out, 0, 16);
    std::memcpy(out, text.data(), text.size() < 16 ? text.size() : 16);
}

std::string RecordFileName(std::string_view path, const char* suffix) {
    plat::PathParts parts = plat::SplitPath(path);
    std::string name = parts.name + parts.ext;
    // Only names longer than the field are cut. The first 75 characters plus a 5-character suffix
    // make exactly 80.
    if (name.size() > sizeof(KSYS_FILE_NAME::name)) name = name.substr(0, 75) + suffix;
    return name;
}

uint32_t parseHexId(std::string_view text) {
    std::string copy(text);
    unsigned value = 0;
    // "%8x" reads at most 8 digits, so "123456789" gives 0x12345678.
    if (std::sscanf(copy.c_str(), "%8x", &value) != 1) return 0;
    return value;
}
