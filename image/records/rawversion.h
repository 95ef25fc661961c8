#pragma once
// A version-record file: the info block 52 bytes before the end, a CRC-32 in the last 4 bytes.

#include "image/export.h"
#include "image/records/ksysrecords.h"

class FIMBREL_API CRawVersion {
public:
    CRawVersion() {}
    CRawVersion(const CRawVersion&) = default;
    CRawVersion& operator=(const CRawVersion&) = default;

    // 0 when the CRC-32 of every byte before the last 4 equals the stored one and the record was
    // read; else 1.
    long LoadFile(const char* path);
    _VERSION_STR* GetVersionStr() { return &m_version; }

private:
    _VERSION_STR m_version;
};
