#pragma once
// The holder of one flash image's records: the global partition record, the five boot records and
// the ten partition working-copy paths, with the ECK, DSP, boot configuration and OTA handlers as
// its bases. The engine library allocates it with this declaration and works through the
// accessors.

#include <cstdint>

#include "image/export.h"
#include "image/flash/rawbootcfg.h"
#include "image/flash/raweck.h"
#include "image/flash/rawota.h"
#include "image/records/ksysrecords.h"
#include "image/records/rawdsp.h"

class FIMBREL_API CRawInfo : public CRawECK, public CRawDSP, public CRawBootCfg, public CRawOta {
public:
    static constexpr unsigned kPathSize = 260;
    static constexpr uint32_t kFirstPartitionAddress = 0x10000;

    CRawInfo();
    CRawInfo(const CRawInfo&) = default;
    CRawInfo& operator=(const CRawInfo&) = default;
    ~CRawInfo() = default;

    // Pointers into the object; callers read and write through them and never free them.
    KSYS_GLOBAL_PARTITION_INFO* GetGlobalPartition() { return &m_globalPartition; }
    KSYS_FIRMWARE_INFO* GetFirmwareInfo() { return &m_globalPartition.firmware; }
    KSYS_PARTITION_INFO* GetPartitionData() { return &m_globalPartition.partition; }
    KSYS_BIN_FILE_INFO* GetFileNameInfo() { return &m_globalPartition.fileName; }
    // Null for an index past the table.
    KSYS_FILE_NAME* GetFileName(int index) {
        return index >= 0 && index < KSYS_PARTITION_COUNT ? &m_globalPartition.fileName.file[index] : nullptr;
    }
    KSYS_BOOT_PROTECT_INFO* GetProtectInfo() { return &m_protectInfo; }
    KSYS_BOOT_REGISTER_INFO* GetRegisterInfo() { return &m_registerInfo; }

    // --- global partition record ---
    // Seals the held record; 0.
    long rawPackGlobalPartition();
    // Seals it and writes it as one sector file at path (when not null); 0, or 1 when the file
    // cannot be written.
    long rawPackGlobalPartition(const char* path);
    // Renews the CRC-16 of the ten partition entries; 0.
    long rawPackPartitionData();
    // One stored copy; 0, 1 (flash info, firmware info or partition table) or 12 (file names).
    long rawParseGlobalPartition(const uint8_t* data, unsigned int len);
    // The copy at data and, when needed, the one at data + 4096; 0 or 1.
    long rawParseGlobalPartitionEx(const uint8_t* data, unsigned int len);
    // Both copies from a file.
    long rawParseGlobalPartition(const char* path);
    // File-name record index from a source file path; 1 when the file is missing or empty.
    long GetFileNameInfo(const char* path, unsigned char index);
    // 6 for MBT when MBT has no capacity and the DSP backup slot has; else index.
    unsigned char CHECK_DSP_MBT(unsigned char index) const;
    // Launch flags of entries 6, 8 and 9 for target; 0 or 1. info, when not null, holds the boot
    // firmware's version text at 0 and its time text at kLaunchInfoTextSize (two text fields).
    static constexpr unsigned kLaunchInfoTextSize = 20;
    long SetLaunchFlag(unsigned char target, const char* info);
    static void ALIGN_BYTE_CRC(uint32_t* length, uint32_t* crc, uint32_t unit);

    // --- boot records ---
    // Buffer parses: 0 when magic and CRC-16 are right, else 1; the copied bytes stay held.
    long rawParseProtectInfo(const uint8_t* data, unsigned int len);
    long rawParseRegisterInfo(const uint8_t* data, unsigned int len);
    long rawParseRemapInfo(const uint8_t* data, unsigned int len);
    long rawParseFlashmapInfo(const uint8_t* data, unsigned int len);
    // File parses; out (when not null) receives the held record whatever the check gave.
    long rawParseProtectInfo(const char* path, uint8_t* out);
    long rawParseRegisterInfo(const char* path, uint8_t* out);
    long rawParseRemapInfo(const char* path, uint8_t* out);
    long rawParseFlashmapInfo(const char* path, uint8_t* out);
    // The device's protect file of the working folder, deleted afterwards.
    long rawParseProtectInfo();
    // Buffer packs written as record files at path (when not null); 1 when the buffer is too
    // short or the file cannot be written.
    long rawPackProtectInfo(const char* path, const uint8_t* data, unsigned int len);
    long rawPackRegisterInfo(const char* path, const uint8_t* data, unsigned int len);
    long rawPackRemapInfo(const char* path, const uint8_t* data, unsigned int len);
    long rawPackFlashmapInfo(const char* path, const uint8_t* data, unsigned int len);

    // The boot records of a new image: the device's protect file of the working folder, else the
    // boot configuration's protect record with fresh random bytes and the stored unique id, else
    // 0xFF; the boot record; the boot configuration's register and remap records, else sealed empty
    // ones. 0 or the failing step's status.
    long rawPackGlobalBootConfig();
    // The same, then (when path is not null) path replaced by two sectors of 0xFF holding the
    // global record at 0 and 4096; 1 when that file cannot be written.
    long rawPackGlobalBootConfig(const char* path);

    // --- partition working copies ---
    // The working-copy path of index 0-9, made on first use; null for another index.
    char* getPartitionPath(int index);
    // Working copy of index from path and entry index from the file's info trailer.
    long GetFileInfo(const char* path, unsigned char index);
    // The same for the DSP partition from the DSP header.
    long GetDSPFileInfo(const char* path);
    // The same for the ECK partition from a key image: the working copy gets the partition's form
    // of the key image and the SS pool file is written.
    long GetECKFileInfo(const char* path);
    // Version text at out, id text at out + 20 and time text at out + 40 of a partition file of
    // LOAD_TYPE type (ECK: key 26; DSP: the header; others: the info trailer), without touching
    // the records. out has room for 60 characters.
    long GetFileVersion(const char* path, unsigned char type, char* out);

protected:
    // Zeroes the global record, fills the boot records with 0xFF, clears the paths, reads the
    // settings and lays out the partitions.
    void _initial();
    void __initialVersion();
    void __initialLayout();

    // Checks of the held boot records: 0 when magic and CRC-16 are right, else 1.
    long __parseProtectInfo();
    long __parseRegisterInfo();
    long __parseRemapInfo();
    long __parseFlashmapInfo();
    // Buffer packs into the held records: 0, or 1 when the buffer is too short.
    long __packProtectInfo(const uint8_t* data, unsigned int len);
    long __packRegisterInfo(const uint8_t* data, unsigned int len);
    long __packRemapInfo(const uint8_t* data, unsigned int len);
    long __packFlashmapInfo(const uint8_t* data, unsigned int len);
    // Seals of the held records.
    long __packProtectInfo();
    long __packRegisterInfo();
    long __packRemapInfo();
    long __packRecordInfo();
    // The choices of rawPackGlobalBootConfig, one record each.
    long _packProtectInfo();
    long _packRecordInfo();
    long _packRegisterInfo();
    long _packRemapInfo();

    // The working-copy path of index made from the temp folder.
    void __generateName(int index);
    // Copies path onto the working copy of index padded with 0xFF to whole KiB; *size gets the
    // source's size. 0 or the failing step's status.
    long __backupCurrentFile(const char* path, unsigned char index, uint32_t* size);
    // The info block named by the info trailer of size (at least 52) bytes of data, or all zero
    // when the trailer is not accepted.
    static _VERSION_STR __readTrailer(const uint8_t* data, uint32_t size);
    // The key image header of data parsed with its SS pool converted in place, then the version
    // key of the SS pool read into the ECK info; *ssAt := the SS pool's offset. 0 or the failing
    // step's status.
    long __readECKVersion(unsigned char* data, unsigned int length, uint32_t* ssAt);

    KSYS_GLOBAL_PARTITION_INFO m_globalPartition;
    KSYS_BOOT_PROTECT_INFO m_protectInfo;
    KSYS_BOOT_RECORD_INFO m_recordInfo;
    KSYS_BOOT_REGISTER_INFO m_registerInfo;
    KSYS_BOOT_REMAP_INFO m_remapInfo;
    KSYS_BOOT_FLASHMAP_INFO m_flashmapInfo;
    char m_partitionPath[KSYS_PARTITION_COUNT][kPathSize];

private:
    long __packGlobalFlashInfo();
    long __packGlobalFirmwareInfo();
    long __packGlobalFileNames();
    long __parseGlobalFlashInfo();
    long __parseGlobalFirmwareInfo();
    long __parseGlobalPartitionData();
    long __parseGlobalFileNames();
};
