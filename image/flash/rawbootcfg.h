#pragma once
// The boot configuration file ("bootcfg.bin"): the boot record files of the working folder packed
// into one file, and split back.

#include <cstdint>

#include "image/export.h"
#include "image/records/ksysrecords.h"
#include "image/records/rawbase.h"

class FIMBREL_API CRawBootCfg : public virtual CRawBase {
public:
    static constexpr unsigned kPathSize = 260;
    static constexpr uint32_t kPartsOffset = 0x1000;
    static constexpr uint32_t kFlashmapOffset = 2048;
    static constexpr uint32_t kFlashmapSlot = 1024;

    CRawBootCfg();

    // The path arguments are buffers of kPathSize characters; an empty one is replaced in place by
    // the working path of "BootCfg/bootcfg.bin".
    long rawBootPack(char* path);
    long rawBootPackFlashmap(char* path);
    long rawBootParse(char* path);
    // Name record i (0-4) from a source file path; 1 when the file is missing or empty.
    long PackBootFileNameInfo(const char* path, unsigned char i);
    // Name record i, its name field first; null for an index past the table.
    char* GetBootFileName(int i);

protected:
    // The working path of part i ("BootCfg/<name>.bin"), made on first use.
    char* __getBootPoolPath(int i);
    // The file at path anew as one sector of 0xFF; 0 or 1.
    long __makeBoot(const char* path);
    // Part i placed at *offset of the file at path and recorded in the header; *offset moves past
    // it. 0 or the failing step's status.
    long __makeBootPart(const char* path, int i, uint32_t* offset);
    // The sealed header and the held name records written at the start of the file at path.
    long __makeBootInfo(const char* path);
    // The flash-map record file written into the slot of the file at path.
    long __makeBootFlashmap(const char* path);
    // The header taken from a loaded file and checked; 0, 1 or 10.
    long __parseBootInfo(const uint8_t* data, uint32_t len);
    // The name records taken from a loaded file; a failing one of 0-3 is zeroed.
    void __parseFileNameInfo(const uint8_t* data);
    // 0 when every non-empty part lies inside the file after the first sector.
    long __checkBootParts(uint32_t len) const;
    // Part i written back as its working file; 0 or 1.
    long __writeBootFlashFile(const uint8_t* data, int i);
    // The flash-map slot written back as the flash-map file when it holds a record.
    long __writeBootFlashmap(const uint8_t* data);

    KSYS_BOOT_CFG_HEADER m_bootHeader;
    KSYS_FILE_NAME m_bootFileName[KSYS_BOOT_CFG_NAMES];
    char m_bootPartPath[KSYS_BOOT_CFG_NAMES][kPathSize];
};
