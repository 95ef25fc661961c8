#pragma once
// The OTA update package handler: a base of the image information class. A package is a header
// with one entry per part (type, length, version, CRC-32), each part's data behind a part marker,
// and a footer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/export.h"
#include "image/records/ksysrecords.h"
#include "image/records/rawbase.h"

#pragma pack(push, 1)

struct KSYS_OTA_ENTRY {
    uint8_t type;      // 1 TOP, 2 BT, 3 DSP, 6 ECK, 17 TUD
    uint32_t length;   // of the part's data
    uint32_t version;  // the partition's version with its bytes in reverse order
    uint32_t crc32;    // of the part's data
};

constexpr unsigned KSYS_OTA_MAX_ENTRIES = 5;

struct KSYS_OTA_HEADER {
    char magic[8];        // "JQHEADER"
    uint32_t restLength;  // header bytes after this field: 13 * count + 5
    uint32_t version;     // four bytes in the order of the version text
    uint8_t count;
    KSYS_OTA_ENTRY entry[KSYS_OTA_MAX_ENTRIES];
};

#pragma pack(pop)

static_assert(sizeof(KSYS_OTA_ENTRY) == 13);
static_assert(sizeof(KSYS_OTA_HEADER) == 82);
static_assert(offsetof(KSYS_OTA_HEADER, restLength) == 8);
static_assert(offsetof(KSYS_OTA_HEADER, version) == 12);
static_assert(offsetof(KSYS_OTA_HEADER, count) == 16);
static_assert(offsetof(KSYS_OTA_HEADER, entry) == 17);

// The partition index of a LOAD_TYPE: the type itself for 0-3, type + 3 for 4-6.
constexpr unsigned char KsysLoadTypeIndex(unsigned char loadType) {
    return static_cast<unsigned char>(loadType <= LOAD_TYPE_ECK ? loadType : loadType + 3);
}

class FIMBREL_API CRawOta : public virtual CRawBase {
public:
    static constexpr unsigned kOtaPathSize = 260;
    static constexpr uint32_t kOtaFillSize = 4096;
    static constexpr uint8_t kNoLoadType = 255;

    CRawOta();

    // Packs the parts named by the file-name records that have a length into a package at path (a
    // buffer of kOtaPathSize characters; an empty one becomes the working path of
    // "ota_test.bin"). A package that cannot be made keeps the file that was at path.
    long rawOtaPack(char* path, const KSYS_PARTITION_INFO* table, const KSYS_BIN_FILE_INFO* names);
    // Writes each part of the package at path into outDir as TOP.bin, BT.bin, DSP.bin, ECK.kss or
    // TUD.bin. A package whose header or entries do not fit it gives 1.
    long rawOtaParse(const char* path, const char* outDir);
    // Takes ten paths of kOtaPathSize characters, by partition index.
    void SetOtaPoolPath(const char* paths);

    // 0 for a LOAD_TYPE that has no part type.
    static unsigned char LOAD_TO_OTA_TYPE(unsigned char loadType);
    // kNoLoadType for part type 0, LOAD_TYPE_TOP for any type that is not one of the five.
    static unsigned char OTA_TO_LOAD_TYPE(unsigned char otaType);

protected:
    // Entries for the parts that have a file-name length, with their loaded data in parts.
    long __makeOtaInfo(KSYS_OTA_HEADER* header, const KSYS_PARTITION_INFO* table, const KSYS_BIN_FILE_INFO* names,
                       std::vector<std::vector<uint8_t>>* parts);
    // a + (b << 8) + (c << 16) + (d << 24) of the text "a,b,c,d" ("a.b.c.d" when dotted); 0 when
    // it does not hold four numbers.
    static void _setVersion(uint32_t* out, const char* text, bool dotted);
    // The header, the marked parts and the footer in package order.
    void __makeOta(const KSYS_OTA_HEADER& header, const std::vector<std::vector<uint8_t>>& parts,
                   std::vector<uint8_t>* package);
    // The header of a loaded package; 0, or 1 when it is not a header that fits.
    long __getOtaInfo(KSYS_OTA_HEADER* header, const uint8_t* data, uint32_t len);
    // Every part of a loaded package into outDir; stops at the first part that fails.
    long __uppackOta(const KSYS_OTA_HEADER& header, const uint8_t* data, uint32_t len, const char* outDir);

    char m_otaPartPath[KSYS_PARTITION_COUNT][kOtaPathSize];
    uint32_t m_otaHeaderLength;
};
