#pragma once
// The whole-flash image builder without a device: the station's working image, its seals and
// scrambles, image and OTA splits, the restore-key file and the boot-record files, each over the
// owned CLodFlash with a fixed working-file name in the temp folder.

#include "engine/export.h"

class CLodFlash;

class VANTRIC_API CFlashEngine {
public:
    CFlashEngine();
    ~CFlashEngine();
    CFlashEngine(const CFlashEngine&) = delete;
    CFlashEngine& operator=(const CFlashEngine&) = delete;

    // Deletes the image builder; 0. Every later call fails (1, 0 or null).
    int Destory();
    // The working image anew: 4 MiB of 0xFF, tables re-read from the settings.
    int InitFile();
    // LOAD_TYPE 0-6: a partition file into the working image (an empty path clears it); 7: a
    // whole-flash image taken apart.
    int LoadFile(char* path, char type);
    int parseFile(char* path, char type);
    // Seals the global record, boot configuration and widget; a non-empty path receives a copy of
    // the working image, an empty one (260 characters) the working image's own path.
    int SaveFile(char* path);
    // The image CRC into the working image's firmware info; path (260 characters) receives the
    // working image's path.
    int SaveFileCRC(char* path);
    int SaveFileEncryptUserCode(char* path);
    int SaveFileEncryptRandom(char* path);
    int SaveFileOta(char* path);
    int SplitFileOta(char* path, char* folder);
    int SplitPartFiles(char* path, char* folder);
    // The restore-key file "ECK/key.bin" of the temp folder: the caller's 382-byte record sealed
    // and written; read back only when its magic and CRC are right.
    int SaveRestoreKey(unsigned char* record);
    int ParseRestoreKey(unsigned char* record);

    // The file's size, 0 when it cannot be opened.
    unsigned int GetFileSize(char* path);
    // The length field of partition entry index; 0 for an index outside the table.
    unsigned int GetFileSize(char index);
    // The capacity (4 KiB units) of entry index; 0: no room, or an index outside the table.
    unsigned short GetFileSectorNum(char index);
    // With a path: the version, id and time texts of a partition file of type 0-6 (at out, out + 20
    // and out + 40). Without: the working image's firmware info (type 7) or entry texts of kind;
    // the result is then 1 (as the station expects), also for a type past 7.
    int GetFileVersion(char* path, char type, char* out, char kind);
    // Pointers into the working image's records, valid while the engine lives.
    void* GetFirmwareInfo();
    void* GetPartitionData();
    // The working-copy path of partition index into out (260 characters); 1 for an index outside
    // the table.
    int GetTempFilePath(char index, char* out);
    // The file name made to exist in the temp folder; its path into out (260 characters), out left
    // as it was when it could not be made.
    int CreateFilePath(char* name, char* out);
    // A key image's version key as 60 bytes of texts: version at out, id at out + 20, time at
    // out + 40.
    int GetECKVersion(char* path, char* out);

    // The boot records in "BootCfg" of the temp folder: parse into the caller's record, pack from it.
    int ParseFlashmapInfo(unsigned char* buf);
    int PackFlashmapInfo(unsigned char* buf);
    int ParseRegisterInfo(unsigned char* buf);
    int PackRegisterInfo(unsigned char* buf);
    int ParseRemapInfo(unsigned char* buf);
    int PackRemapInfo(unsigned char* buf);
    int ParseProtectInfo(unsigned char* buf);
    int PackProtectInfo(unsigned char* buf);
    // The stored unique id and fresh random bytes into the caller's protect record, written as the
    // device's protect file "protect.bin", which the next image build prefers.
    int UpdateProtectInfo(unsigned char* record);
    // The boot configuration file "BootCfg/bootcfg.bin" packed from its parts, or split into them
    // (then its protect record is checked).
    int PackBootConfig();
    int PackBootConfigFlashmap();
    int ParseBootConfig();
    int PackBootCfgFileNameInfo(char* path, unsigned char index);
    // The 80-character name of boot configuration part index (0 protect, 1 register, 2 remap,
    // 3 widget), possibly without a terminator; null for another index.
    char* GetBootCfgFileName(unsigned char index);

    // Not supported: 1.
    int CreateEncryptData();
    int SplitFile(char* path, char type, char* out);
    int parseDSPFile(char* path, char* out);
    int parseECKFile(char* path, char* out);

private:
    CLodFlash* m_lodFlash;
};
