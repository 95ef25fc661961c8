#pragma once
// Text forms of the record fields (versions, times, ids, names), each bounded by its field.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The 6-byte short names of the partitions by index ("TOP", "BT", ... "MBT").
const char* KsysShortName(unsigned index);

// The text of a fixed field: up to its first zero byte, never past size.
std::string FieldText(const char* field, size_t size);
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return FieldText(field, N);
}

// "a,b,c,d" ("a.b.c.d" when dotted) gives a<<24 | b<<16 | c<<8 | d; anything else 0.
uint32_t packVersion(std::string_view text, bool dotted);
// The four bytes high first as text in a 12-byte field, the rest of it zeroed.
void unpackVersion(uint32_t version, char* out, bool dotted);
// "Y-M-D h:m:s" gives year - 2000, month, day, hour, minute, second; anything else six zeros.
void packTime(uint8_t* out, std::string_view text);
// "%04d-%02d-%02d %02d:%02d:%02d" with year + 2000 in a 20-byte field, the rest of it zeroed.
void unpackTime(const uint8_t* time, char* out);
// "%x" of the id copied without a terminator; returns the number of characters.
size_t formatPartitionId(uint32_t id, char* out);
// Zeroes the 16 bytes, then copies the first min(length, 16) characters.
void copyProjectName(char* out, std::string_view text);
// The name and extension of a path as a file-name record holds them: at most 80 characters, a
// longer name keeps its first 75 and gets the 5-character suffix ("..bin", "..kfi").
std::string RecordFileName(std::string_view path, const char* suffix);
// Hexadecimal id text (up to 8 digits); an empty or non-hex text gives 0.
uint32_t parseHexId(std::string_view text);
