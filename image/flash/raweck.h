#pragma once
// The ECK partition handler: a base of the image information class. It turns a key image file into
// the partition's form and back, reads the image's version key into a partition entry and keeps
// the temp paths of the extracted pool files.

#include <cstdint>

#include "image/export.h"
#include "image/records/ksysrecords.h"
#include "image/records/rawbase.h"

class FIMBREL_API CRawECK : public virtual CRawBase {
public:
    static constexpr unsigned kEckPathSize = 260;
    static constexpr unsigned kPoolFiles = 5;

    CRawECK();

    // Fills entry from the held ECK info and the data: length, CRC-32, version, id, modify time. 0.
    long getECKFileInfo(const uint8_t* data, unsigned int length, KSYS_PARTITION_RAW* entry);
    // Writes the converted form of the key image src (its SS pool toggled) to dst.
    long rawECKPack(char* src, char* dst);
    // The temp path of pool file index (0-4: ECK/0.kss ... ECK/4.bin), made on first use; null for
    // another index.
    char* getECKPoolPath(int index);

protected:
    // The ECK info from the data of the version key (count bytes): version text, id and time.
    void __fillECKInfo(const uint8_t* key, unsigned int count);

    _VERSION_STR m_eckInfo;
    char m_eckPoolPath[kPoolFiles][kEckPathSize];
};
