#pragma once
// A key image file as the station edits it: its SS pool (plain) and its DS pool held in memory,
// single keys read and rewritten in place with their CRC-16, and both pools written back into the
// same file where they came from.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/export.h"

class FIMBREL_API CFiFile {
public:
    static constexpr unsigned kPathSize = 520;
    // Bytes of the file read for its header.
    static constexpr unsigned kHeaderReadSize = 2048;

    CFiFile();
    CFiFile(const CFiFile&) = default;
    CFiFile& operator=(const CFiFile&) = default;
    ~CFiFile();

    // The SS pool, plain, and its length.
    unsigned char* GetFileBuffer() { return m_ssBuffer.empty() ? nullptr : m_ssBuffer.data(); }
    unsigned int GetFileLength() const { return m_ssLength; }
    void SetEncryptSettings(unsigned short setting) { m_encrypt = setting; }
    unsigned short GetECKVersion() const { return m_eckVersion; }
    void SetECKVersion(unsigned short version) { m_eckVersion = version; }
    // The file last saved to.
    char* GetFilePath() { return m_path; }

    // A ".kfi" key image (the extension without regard to case); ".nfi" only dumps the pools
    // held. 0, or 1 when the file cannot be read, its header CRC is wrong, a pool does not lie in
    // the file or a dump fails.
    long Load(const char* path);
    // A bare SS pool file, held as it is. 0 or 1.
    long LoadSS(const char* path);
    // Writes the SS pool (scrambled, also into the backup copy in double mode) and the DS pool
    // back into the existing file; a given path replaces the held one. 0 or 1.
    long SaveImage(const char* path);
    // The SS pool alone, scrambled, as a new file; a given path replaces the held one. 0 or 1.
    long SavePool(const char* path);
    // Header dumps to the daily log; 1 when the pool's count does not match its NOT count.
    long dumpPrintSS();
    long dumpPrintDS();

protected:
    long _parseSS(std::FILE* file);
    long _parseECK(std::FILE* file);

    // 0 when an SS header carries id (bits 0-10), else 1.
    long _searchKey(unsigned short id);
    // Writes length bytes, zero-padded to the key's size, into key id and renews its CRC-16;
    // nothing is written when the key already holds them. 0, or 1 when the key is missing, does
    // not lie in the pool or is smaller than length.
    long _setContent(unsigned short id, const unsigned char* data, unsigned short length);
    long _setContentDs(unsigned short id, const unsigned char* data, unsigned short length);
    // Reads key id, which must hold at least *length data bytes, whole into out (room for capacity
    // bytes); *length := the key's data size, *where := the key's offset in its pool. 0, or 1 when
    // the key is missing, too small, or larger than capacity (then nothing is copied).
    long _getContent(unsigned short id, unsigned char* out, unsigned short* length, unsigned int* where,
                     unsigned int capacity);
    long _getContentDs(unsigned short id, unsigned char* out, unsigned short* length, unsigned int* where,
                       unsigned int capacity);

    void _newBuffer(unsigned int n);
    void _newBufferDs(unsigned int n);
    void _deleteBuffer();
    void _deleteBufferDs();
    void _zeroBuffer();
    void _zeroBufferDs();

    // Stores a path given to a save; false when it is too long.
    bool TakePath(const char* path);

    char m_path[kPathSize];
    uint16_t m_encrypt;
    uint16_t m_eckVersion;
    std::vector<uint8_t> m_ssBuffer;
    uint32_t m_ssLength;
    std::vector<uint8_t> m_dsBuffer;
    uint32_t m_dsLength;
    uint32_t m_mainAddr;
    uint32_t m_backupAddr;
    uint32_t m_ssPosition;
    uint32_t m_ssBackupPosition;
    uint32_t m_dsPosition;

private:
    // The start of the DS copy that begins with 0x0F 0xF0 (at 0, else at 4096); false when none.
    bool DsCopy(uint32_t* start) const;
    // Header dump lines of count headers from first of buffer.
    static void DumpHeaders(const uint8_t* buffer, uint32_t length, uint32_t first, uint16_t count);
};
