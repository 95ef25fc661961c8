#pragma once
// The whole-flash image builder. It keeps a 4 MiB working image "Firmware.nfi" in the temp folder:
// partition files go to their table addresses (TOP, BT and DSP twice), the global record (twice),
// the boot records and the boot widget follow when the image is stored, and the image CRC-32 is
// sealed into both firmware infos. The same class takes a whole-flash image apart, packs and
// unpacks OTA packages, keeps the restore-key file and writes the scrambled image variants.
//
// All objects of a process share the temp file names: one image at a time per process.

#include <cstdint>

#include "image/export.h"
#include "image/rawinfo.h"

class FIMBREL_API CLodFlash : public CRawInfo {
public:
    static constexpr uint32_t kImageSize = 0x400000;
    static constexpr uint32_t kSecondRecordAddress = 0x1000;
    static constexpr uint32_t kProtectAddress = 0x2000;
    static constexpr uint32_t kRecordAddress = 0x3000;
    static constexpr uint32_t kRegisterAddress = 0x4000;
    static constexpr uint32_t kRemapAddress = 0x5000;
    static constexpr uint32_t kWidgetAddress = 0x7000;
    static constexpr uint32_t kWidgetSize = 0x9000;
    // The image CRC-32 covers the partitions: from here to the end of the image.
    static constexpr uint32_t kImageCrcStart = 0x10000;
    // Index of an address that matches no partition.
    static constexpr unsigned kNoPartition = KSYS_PARTITION_COUNT;

    CLodFlash();
    // Deletes the working image.
    ~CLodFlash();
    CLodFlash(const CLodFlash&) = default;
    CLodFlash& operator=(const CLodFlash&) = default;

    // The working image anew as 4 MiB of 0xFF and the records re-initialised; 0, or 1 when the
    // working image cannot be made (the records are renewed all the same).
    long Initial();
    // LOAD_TYPE 0-6: the partition file into its partition (an empty path erases the partition);
    // 7: a whole-flash image taken apart. Any other type gives 1 and changes nothing.
    long LoadFile(const char* path, unsigned char type);
    // Packs the global part of the image and copies the working image to path (its last folder
    // made when missing). 0, 1 when the copy fails, or the packing's status.
    long StoreFile(const char* path);
    // Packs the global part of the image; out (when not null, 260 characters) receives the
    // working image's path.
    long GetFile(char* out);
    // Seals the CRC-32 of image bytes 0x10000-0x3FFFFF into both firmware infos of the working
    // image; out (when not null) receives its path. 1 for an image that is not 4 MiB long, 14 when
    // it cannot be written.
    long AddFileCRC(char* out);
    // CRC-32 of the first length bytes of a file (0: all of it; a longer length is bounded to the
    // file); 0 when it cannot be loaded.
    unsigned int CalcFileCRC(const char* path, unsigned int length);
    // The file's length, 0 when it cannot be opened.
    unsigned int GetFileSize(const char* path);

    // --- taking a whole-flash image apart, OTA packages ---
    long SplitPartFiles(char* path, char* outDir);
    long StoreFileOta(char* path);
    long ParseFileOta(char* path, char* outDir);

    // --- restore-key file and per-device image rewrites ---
    long SaveRestroeKey(unsigned char* record, const char* path);
    long ParseRestroeKey(unsigned char* out, const char* path);
    long WriteFileEncryptUserCode(char* out);
    long WriteFileEncryptRandom(char* out);

private:
    long _packData(const char* path, unsigned char type);
    long _parseData(const char* path);
    long _packEasyConfigKey(const char* path);
    long _packDSP(const char* path);
    // The steps of the three packers after their info step: working copy loaded (a failure gives
    // loadResult, or the load's own status when it is 0), partition written, second copy's entry
    // for TOP, BT and DSP, working copy renewed.
    long ___packPartitionCopy(unsigned char index, const char* loadError, long loadResult);
    long ___packCommonPartitionData(const char* path, unsigned char index);
    long _erashFlash(unsigned char index);
    long ___eraseFlashFileEx(uint32_t address, uint32_t size);
    long ___writeFlashFile(KSYS_PARTITION_RAW* entry, unsigned char index, const uint8_t* data, uint32_t size);
    long ___filterFileSize(const KSYS_PARTITION_RAW* entry, unsigned char index);
    long __writeFile(uint32_t address, const uint8_t* data, uint32_t size);
    long ___writeTempFlashFile(unsigned char index, const uint8_t* data, uint32_t length);
    long _packGlobalPool();
    long _packGlobalPartition();
    long _packGlobalBootConfig();
    long _packGlobalBootWidget();

    // The partition whose data starts at address: the first entry with room there, else
    // kNoPartition (a partition without room shares its address with the next one).
    unsigned __partitionAt(uint32_t address) const;
    // Where a write at address is repeated: 0x1000 for the first sector, the second copy's
    // address for TOP, BT and DSP; 0 when it is not repeated.
    uint32_t __mirrorOf(uint32_t address, uint32_t size, unsigned index) const;

    long _splitInitPath(char* path, char* outDir);
    long _splitData(unsigned char* image, unsigned int length, char* outDir);
    long _splitBootCfg(unsigned char* image, unsigned int length, char* outDir);
    long _splitPart(unsigned char* image, unsigned int length, char* outDir);
    long _splitWriteLog(unsigned char* image, unsigned int length, char* outDir);
    long ___writePartFirmwareFile(char* path, unsigned char* data, unsigned int length, unsigned int offset);
    // The two rewrites: the random-key scramble in place (random) or the user-code one into the
    // user image.
    long __writeFileEncrypt(char* out, bool random);

    char m_tempImagePath[kPathSize];
    char m_tempUserImagePath[kPathSize];
};
