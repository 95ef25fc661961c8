#pragma once
// Per-device scrambling of partition data with the boot-protect record's user code or random key,
// and the device's unique id kept in encrypt.ini. Every scramble is its own inverse.

#include <cstdint>

#include "image/export.h"
#include "image/records/ksysrecords.h"

class FIMBREL_API CRawEncrypt {
public:
    CRawEncrypt();
    CRawEncrypt(const CRawEncrypt&) = default;
    CRawEncrypt& operator=(const CRawEncrypt&) = default;

    // The record the scramblers use.
    void SetProtectInfo(const KSYS_BOOT_PROTECT_INFO* info);
    // Fresh random bytes and the stored unique id into the record at info (not the held copy); the
    // caller seals the record afterwards.
    void UpdateCurrentConfig(KSYS_BOOT_PROTECT_INFO* info);
    // An empty unique id in encrypt.ini.
    void ClearCurrentConfig();
    // XOR with the user code cut to an even length; a code shorter than 2 changes nothing.
    void PackdataUserCode(unsigned char* buf, unsigned int len);
    // XOR with the two-byte key of type (0 TOP, 1 or 9 BT/MBT, 2 DSP); another type changes nothing.
    void PackdataRandom(unsigned char* buf, unsigned int len, unsigned char type);

private:
    KSYS_BOOT_PROTECT_INFO m_protectInfo;
};
