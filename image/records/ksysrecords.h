#pragma once
// The firmware records of the flash image: byte-packed, little-endian, one declaration shared by the
// image and engine libraries.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "image/export.h"

static_assert(std::endian::native == std::endian::little, "records are stored little-endian");

// Partitions by table position: the partition table, the file-name table and the working copies.
enum KSYS_PARTITION_INDEX : unsigned char {
    KSYS_PARTITION_TOP = 0,
    KSYS_PARTITION_BT = 1,
    KSYS_PARTITION_DSP = 2,
    KSYS_PARTITION_ECK = 3,
    KSYS_PARTITION_TOP_BACKUP = 4,
    KSYS_PARTITION_BT_BACKUP = 5,
    KSYS_PARTITION_DSP_BACKUP = 6,  // also holds MBT when MBT has no capacity
    KSYS_PARTITION_TUD = 7,
    KSYS_PARTITION_BOOT = 8,
    KSYS_PARTITION_MBT = 9,
    KSYS_PARTITION_COUNT = 10,
};

// What an image file holds when it is loaded, read or written.
enum LOAD_TYPE : unsigned char {
    LOAD_TYPE_TOP = 0,
    LOAD_TYPE_BT = 1,
    LOAD_TYPE_DSP = 2,
    LOAD_TYPE_ECK = 3,
    LOAD_TYPE_TUD = 4,
    LOAD_TYPE_BOOT = 5,
    LOAD_TYPE_MBT = 6,
    LOAD_TYPE_FLASH = 7,
    LOAD_TYPE_OTA = 8,
};

constexpr uint32_t KSYS_GLOBAL_MAGIC = 0xA55A5AA5u;
constexpr uint16_t KSYS_BOOT_MAGIC = 0x5AA5;
constexpr uint32_t KSYS_SECTOR_SIZE = 4096;
// The restore-key file and the device's restore-key area: the record, then 0xFF.
constexpr uint32_t KSYS_RESTORE_KEY_FILE_SIZE = 1024;

#pragma pack(push, 1)

// Bytes 0-11 of the global record.
struct KSYS_FLASH_INFO {
    uint32_t magic;
    uint16_t totalSize;  // KiB of flash
    uint8_t sectorSize;
    uint8_t pageSize;
    uint8_t spiMode;
    uint8_t dualMode;
    uint16_t crc16;  // over bytes 0-9
};

struct FIMBREL_API KSYS_FIRMWARE_INFO {
    char projectName[16];  // zero-padded, no terminator when 16 long
    uint32_t projectVersion;
    uint8_t modifyTime[6];  // year - 2000, month, day, hour, minute, second
    uint32_t imageCrc;      // CRC-32 of image bytes 0x10000-0x3FFFFF
    uint32_t toolVersion;
    uint8_t reserved[16];

    // The project version as text in 12 bytes of out.
    void getProjectVersion(char* out, bool dotted) const;
    // The modify time as text in 20 bytes of out.
    void getModifyTime(char* out) const;
};

struct FIMBREL_API KSYS_PARTITION_RAW {
    uint32_t address;
    uint32_t length;  // a multiple of 1024
    uint32_t version;
    uint32_t id;
    uint8_t time[6];
    uint32_t crc32;  // of the data padded with 0xFF to length
    uint16_t launchFlag;
    uint16_t capacity;  // 4 KiB sectors
    uint16_t crc16;     // over bytes 0-29

    void getVersion(char* out, bool dotted) const;
    // kind 0 id, 1 version (commas), 2 time, 3 version at 0, id at 20, time at 40.
    void getAllVersion(char* out, bool dotted, unsigned char kind) const;
};

struct KSYS_PARTITION_INFO {
    KSYS_PARTITION_RAW raw[KSYS_PARTITION_COUNT];
};

struct KSYS_FILE_NAME {
    char name[80];  // file name with extension, zero-padded, no terminator when 80 long
    uint32_t length;
    uint16_t crc16;  // over bytes 0-83
};

struct KSYS_BIN_FILE_INFO {
    KSYS_FILE_NAME file[KSYS_PARTITION_COUNT];
};

struct KSYS_GLOBAL_PARTITION_INFO {
    KSYS_FLASH_INFO flash;
    KSYS_FIRMWARE_INFO firmware;
    uint16_t firmwareCrc16;  // over the 50 firmware-info bytes
    KSYS_PARTITION_INFO partition;
    KSYS_BIN_FILE_INFO fileName;
};

struct KSYS_BOOT_PROTECT_INFO {
    uint16_t magic;
    uint8_t settings[47];  // the device's protect settings, carried as given
    uint8_t scrambleFlags;  // bits 0-2 user code, bits 4-6 random key, for partitions 0-2
    uint8_t random[4];
    uint8_t uniqueId[8];
    uint8_t userCodeLength;
    char userCode[16];
    uint16_t crc16;  // over bytes 0-78
};

struct KSYS_BOOT_RECORD_INFO {
    uint16_t magic;
    uint8_t reserved[6];
    uint16_t crc16;  // over bytes 0-7
};

constexpr unsigned KSYS_REGISTER_ENTRIES = 32;

struct KSYS_BOOT_REGISTER_INFO {
    uint16_t magic;
    uint16_t count;     // 1 + index of the last entry that is not all zero
    uint16_t notCount;  // count ^ 0xFFFF
    uint32_t crc32;     // of the first count entries
    uint16_t crc16;     // over bytes 0-9
    uint32_t entry[KSYS_REGISTER_ENTRIES][3];
};

struct KSYS_BOOT_REMAP_INFO {
    uint16_t magic;
    uint8_t head[160];
    uint16_t crc16;  // over bytes 0-161
    uint8_t tail[8028];
};

struct KSYS_BOOT_FLASHMAP_INFO {
    uint16_t magic;
    uint16_t size[KSYS_PARTITION_COUNT];  // KiB by partition index
    uint16_t crc16;                       // over bytes 0-21
};

// The info block of a partition file's trailer.
struct _VERSION_STR {
    char name[5];
    char id[9];
    char version[12];
    char time[20];
};

// The header at the start of a DSP image; only the fields named here are read.
struct KSYS_DSP_HEADER {
    uint32_t reserved0;
    uint32_t version;
    uint8_t time[6];
    uint8_t reserved1[4];
    uint16_t crc16;  // over bytes 0-17
};

// The header of a boot configuration file.
struct KSYS_BOOT_CFG_PART {
    uint32_t offset;
    uint32_t length;
    uint32_t crc32;
};

constexpr unsigned KSYS_BOOT_CFG_PARTS = 4;
constexpr unsigned KSYS_BOOT_CFG_NAMES = 5;

struct KSYS_BOOT_CFG_HEADER {
    uint32_t magic;
    KSYS_BOOT_CFG_PART part[KSYS_BOOT_CFG_PARTS];
    uint8_t reserved[12];
    uint16_t crc16;  // over bytes 0-63
    uint16_t reserved2;
};

constexpr unsigned KSYS_RESTORE_KEY_FLAGS = 6;

// One device's own keys, carried from its old key image into the new one. Each field holds its
// key's bytes as the key image stores them, all zero when the key was not read.
struct KSYS_RESTORE_KEY_INFO {
    uint16_t magic;
    uint8_t address[6];          // key 2
    uint8_t userName[64];        // key 31, UTF-8
    uint8_t temperature[52];     // key 29
    uint8_t txPowerTable[176];   // key 326
    uint8_t offset[4];           // key 329, crystal offset
    uint8_t topUserConfig[64];   // key 384
    uint16_t present[KSYS_RESTORE_KEY_FLAGS];  // 1 when read: address, name, temperature, Tx, offset, top
    uint16_t crc16;              // over bytes 0-379
};

#pragma pack(pop)

static_assert(sizeof(KSYS_FLASH_INFO) == 12);
static_assert(sizeof(KSYS_FIRMWARE_INFO) == 50);
static_assert(offsetof(KSYS_FIRMWARE_INFO, projectVersion) == 16);
static_assert(offsetof(KSYS_FIRMWARE_INFO, modifyTime) == 20);
static_assert(offsetof(KSYS_FIRMWARE_INFO, imageCrc) == 26);
static_assert(offsetof(KSYS_FIRMWARE_INFO, toolVersion) == 30);
static_assert(offsetof(KSYS_FIRMWARE_INFO, reserved) == 34);
static_assert(sizeof(KSYS_PARTITION_RAW) == 32);
static_assert(offsetof(KSYS_PARTITION_RAW, time) == 16);
static_assert(offsetof(KSYS_PARTITION_RAW, crc32) == 22);
static_assert(offsetof(KSYS_PARTITION_RAW, launchFlag) == 26);
static_assert(offsetof(KSYS_PARTITION_RAW, capacity) == 28);
static_assert(offsetof(KSYS_PARTITION_RAW, crc16) == 30);
static_assert(sizeof(KSYS_PARTITION_INFO) == 320);
static_assert(sizeof(KSYS_FILE_NAME) == 86);
static_assert(offsetof(KSYS_FILE_NAME, length) == 80);
static_assert(offsetof(KSYS_FILE_NAME, crc16) == 84);
static_assert(sizeof(KSYS_BIN_FILE_INFO) == 860);
static_assert(sizeof(KSYS_GLOBAL_PARTITION_INFO) == 1244);
static_assert(offsetof(KSYS_GLOBAL_PARTITION_INFO, firmware) == 12);
static_assert(offsetof(KSYS_GLOBAL_PARTITION_INFO, firmwareCrc16) == 62);
static_assert(offsetof(KSYS_GLOBAL_PARTITION_INFO, partition) == 64);
static_assert(offsetof(KSYS_GLOBAL_PARTITION_INFO, fileName) == 384);
static_assert(sizeof(KSYS_BOOT_PROTECT_INFO) == 81);
static_assert(offsetof(KSYS_BOOT_PROTECT_INFO, scrambleFlags) == 49);
static_assert(offsetof(KSYS_BOOT_PROTECT_INFO, random) == 50);
static_assert(offsetof(KSYS_BOOT_PROTECT_INFO, uniqueId) == 54);
static_assert(offsetof(KSYS_BOOT_PROTECT_INFO, userCodeLength) == 62);
static_assert(offsetof(KSYS_BOOT_PROTECT_INFO, userCode) == 63);
static_assert(offsetof(KSYS_BOOT_PROTECT_INFO, crc16) == 79);
static_assert(sizeof(KSYS_BOOT_RECORD_INFO) == 10);
static_assert(sizeof(KSYS_BOOT_REGISTER_INFO) == 396);
static_assert(offsetof(KSYS_BOOT_REGISTER_INFO, crc32) == 6);
static_assert(offsetof(KSYS_BOOT_REGISTER_INFO, crc16) == 10);
static_assert(offsetof(KSYS_BOOT_REGISTER_INFO, entry) == 12);
static_assert(sizeof(KSYS_BOOT_REMAP_INFO) == 8192);
static_assert(offsetof(KSYS_BOOT_REMAP_INFO, crc16) == 162);
static_assert(sizeof(KSYS_BOOT_FLASHMAP_INFO) == 24);
static_assert(offsetof(KSYS_BOOT_FLASHMAP_INFO, crc16) == 22);
static_assert(sizeof(_VERSION_STR) == 46);
static_assert(offsetof(_VERSION_STR, id) == 5);
static_assert(offsetof(_VERSION_STR, version) == 14);
static_assert(offsetof(_VERSION_STR, time) == 26);
static_assert(sizeof(KSYS_DSP_HEADER) == 20);
static_assert(offsetof(KSYS_DSP_HEADER, version) == 4);
static_assert(offsetof(KSYS_DSP_HEADER, time) == 8);
static_assert(offsetof(KSYS_DSP_HEADER, crc16) == 18);
static_assert(sizeof(KSYS_BOOT_CFG_HEADER) == 68);
static_assert(offsetof(KSYS_BOOT_CFG_HEADER, crc16) == 64);
static_assert(sizeof(KSYS_RESTORE_KEY_INFO) == 382);
static_assert(offsetof(KSYS_RESTORE_KEY_INFO, address) == 2);
static_assert(offsetof(KSYS_RESTORE_KEY_INFO, userName) == 8);
static_assert(offsetof(KSYS_RESTORE_KEY_INFO, temperature) == 72);
static_assert(offsetof(KSYS_RESTORE_KEY_INFO, txPowerTable) == 124);
static_assert(offsetof(KSYS_RESTORE_KEY_INFO, offset) == 300);
static_assert(offsetof(KSYS_RESTORE_KEY_INFO, topUserConfig) == 304);
static_assert(offsetof(KSYS_RESTORE_KEY_INFO, present) == 368);
static_assert(offsetof(KSYS_RESTORE_KEY_INFO, crc16) == 380);
