#pragma once
// The ECK partition handler: a base of the image information class. It turns a key image file into
// the partition's form and back (the pool scrambler applied once over the SS pool), reads the
// image's version key into a partition entry and keeps the temp paths of the extracted pool files.

#include <cstdint>

#include "image/export.h"
#include "image/keys/fiheader.h"
#include "image/records/ksysrecords.h"
#include "image/records/rawbase.h"

class FIMBREL_API CRawECK : public virtual CRawBase {
public:
    static constexpr unsigned kEckPathSize = 260;
    static constexpr unsigned kPoolFiles = 5;
    // The least SS pool that can hold the version key.
    static constexpr unsigned kMinSSPool = 4096;

    CRawECK();

    CFiHeader* GetECKHeader() { return &m_eckHeader; }
    // The header of a key image buffer, its result unchanged.
    long rawECKParseHeader(unsigned char* data, unsigned int length, bool decrypt);
    // The ECK info from the version key of a plain SS pool; 0, or the failing step's status (the
    // info keeps its content). A version key larger than the info's room is refused with 1.
    long rawECKLoadPool(const unsigned char* pool, unsigned int length);
    // Fills entry from the held ECK info and the data: length, CRC-32, version, id, modify time. 0.
    long getECKFileInfo(const uint8_t* data, unsigned int length, KSYS_PARTITION_RAW* entry);
    // Converts a key image file in place (both SS copies) and reads its version key.
    long rawECKParse(const char* path);
    // Converts a key image file in place (both SS copies).
    long rawECKPack(const char* path);
    // Writes the converted form of src, of src's length, to dst.
    long rawECKPack(const char* src, const char* dst);
    // The temp path of pool file index (0-4: ECK/0.kss ... ECK/4.bin), made on first use; null for
    // another index.
    char* getECKPoolPath(int index);

protected:
    // The ECK info from the data of the version key (count bytes): version text, id and time.
    void __fillECKInfo(const uint8_t* key, unsigned int count);
    // *at := the main SS pool's offset in a buffer of length bytes; false when the pool does not
    // lie inside it.
    bool __mainSSPool(unsigned int length, uint32_t* at);
    // Writes the SS pool copies of a converted buffer back into path; the backup copy only in
    // double mode, cut at the end of the buffer.
    long __writeSSPools(const char* path, const unsigned char* data, unsigned int length, const char* backupError);

    CFiHeader m_eckHeader;
    _VERSION_STR m_eckInfo;
    char m_eckPoolPath[kPoolFiles][kEckPathSize];
};
