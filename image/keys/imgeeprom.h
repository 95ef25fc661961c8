#pragma once
// EEPROM images (".kei") and key-pool images (".kip").
//
// EEPROM image, little-endian; N address bytes: 1 for an address width up to 8, 2 up to 16, else 3.
// Each field is followed by its NOT, a copy and its NOT again (each address byte NOTed):
//   0  width << 3 | chip-select mask     12      pool1 address, four groups of N
//   4  log2(page size)                   12+4N   pool2 address, four groups of N
//   8  wait time                         12+8N   version, NOT version
// From version' 500 on (version' = version / 10 from 1000): 16+8N setting and NOT setting,
// 20+8N CRC-16 of bytes 0 to 19+8N, and in signed images the signature block at 22+8N.
// The key pool at pool1 (and its copy at pool2): count, NOT count, 6-byte kind-0 headers, the key
// data, scrambled as a whole with the setting; unwritten bytes stay 0xFF.
//
// Key-pool image: count, two bytes not read, 11-byte headers, data.

#include <cstdint>
#include <functional>

#include "image/export.h"
#include "image/keys/csysds.h"
#include "image/keys/fipool.h"

// The EEPROM image header.
class CeepHeader {
public:
    static constexpr unsigned kMaxWidth = 24;
    static constexpr unsigned kMaxPageLog = 15;

    CeepHeader();
    ~CeepHeader();

    // Takes the header from length bytes of image; with descramble, a pool that lies in the image
    // is descrambled in place and the signature block after the header checked. 0; 1 for a header
    // that is short, wrong or whose pools do not lie between its end and the image's end; 322 for a
    // signature that does not verify.
    long ParseHeader(unsigned char* image, unsigned int length, bool descramble);
    // Writes the HeaderSize() bytes of the header. 1 (nothing written) for a geometry no EEPROM has.
    long PacketHeader(unsigned char* buffer);
    // The EEPROM info of 5 bytes (width, chip-select mask, page size, wait time), printed.
    void PrintHeader(unsigned char* info);

    unsigned int GetEepromSize() const { return 1u << m_width; }
    // version' below 500: the header ends after the NOT version.
    bool IsOldHeader() const;
    unsigned short GetVersion(bool scaled) const;
    unsigned int AddressBytes() const { return m_width <= 8 ? 1 : m_width <= 16 ? 2 : 3; }
    // The size of the full (version' 500 and later) header.
    unsigned int HeaderSize() const { return 22 + 8 * AddressBytes(); }
    // True when width, page size and wait time describe an EEPROM this code can address.
    bool IsValidGeometry() const;

    CsysDs m_sysDs;
    uint8_t m_width;
    uint8_t m_csMask;
    uint16_t m_pageSize;
    uint8_t m_waitTime;
    uint32_t m_poolLength;
    uint16_t m_twoPools;
    uint32_t m_pool1;
    uint32_t m_pool2;
    uint16_t m_version;
    uint16_t m_setting;
    // Where the header (with its signature block) ends, after a parse.
    uint32_t m_headerEnd;

private:
    // Every field but the signer zero.
    void Reset();
};

// The key pool of an EEPROM image, as a list of keys.
class CeepPool {
public:
    CeepPool();
    ~CeepPool();

    // count, NOT count and 6-byte headers from pool + 4, available bytes from pool. 0; 1 for a
    // count of 0 or a header past the pool; the key reader's 513 and 514.
    long ParsePool(unsigned char* pool, unsigned int available);
    // count and 11-byte headers from file + 4, offsets from the file start. 0, 1 or 513.
    long ParseIPPool(unsigned char* file, unsigned int length);
    // Writes the pool at pool, within capacity bytes; *length := its length (content + 4). 0, or
    // 1 (nothing written) when a key does not fit.
    long PacketEEPool(unsigned char* pool, unsigned int* length, unsigned int capacity);
    // The bytes the written pool covers: count, NOT count, headers, data and pads, plus 4.
    uint64_t PoolLength() const;

    uint16_t m_keyCount;
    uint16_t m_twoPools;
    uint16_t m_setting;
    uint32_t m_pool1;
    uint32_t m_pool2;
    CFiPool::KeyList m_keys;

private:
    uint32_t HeaderCount() const;
    // count at bytes, then count keys each read by readHeader(key, i); the walk of both readers.
    long ReadKeys(const char* banner, const uint8_t* bytes, unsigned int length,
                  const std::function<long(CKeyMapObj*, uint32_t)>& readHeader);
};

class FIMBREL_API CImgeepROM {
public:
    static constexpr unsigned kInfoSize = 5;

    CImgeepROM();
    CImgeepROM(const CImgeepROM&) = delete;
    CImgeepROM& operator=(const CImgeepROM&) = delete;
    ~CImgeepROM();

    long ParseEEPROM(const char* path);
    long ParseIPFile(const char* path);
    // Builds the image from the header fields and the key list into path; 1 (no file written)
    // when the layout does not fit the EEPROM.
    long PacketEEPROM(const char* path);
    // The header alone; its parse's result.
    long ParseEEPROMHeader(const char* path);

    unsigned char* GeteepROMInit() { return m_info; }
    void GetEepromInfo(unsigned char* out) const;
    void SetEepromInfo(const unsigned char* in);
    unsigned short GeteepROMVersion(bool scaled) const;
    void SeteepROMVersion(unsigned short version) { m_header.m_version = version; }
    CFiPool::KeyList& GetKeyItem() { return m_pool.m_keys; }
    // The version cut to its first three decimal digits (kept so); true when below 306.
    bool IsMustUpdate();
    // Cuts the file to the EEPROM size when it is longer. 1 when no header is held or the file
    // cannot be read or cut.
    long ValidToCopy(const char* path);

    // The geometry and layout a packer uses (and a parse fills).
    void SetGeometry(unsigned char width, unsigned char csMask, unsigned short pageSize, unsigned char waitTime);
    void SetPools(unsigned int pool1, unsigned int pool2);
    void SetScrambling(unsigned short setting) { m_header.m_setting = setting; }
    unsigned short GetScrambling() const { return m_header.m_setting; }
    unsigned int GetPool1() const { return m_header.m_pool1; }
    unsigned int GetPool2() const { return m_header.m_pool2; }
    bool IsTwoPools() const { return m_header.m_twoPools != 0; }
    unsigned int GetEepromSize() const { return m_header.GetEepromSize(); }
    unsigned int GetImageLength() const { return m_imageLength; }
    unsigned char GetChipSelectMask() const { return m_header.m_csMask; }
    // The header parse the image loader uses to recognise an EEPROM image.
    long ParseHeaderOnly(unsigned char* image, unsigned int length, bool descramble);

protected:
    long ParseEEPROM(unsigned char* image, unsigned int length);
    // *length going in: the buffer's room; coming out: the image length (the pool end, or the
    // copy's end with two pools, rounded up to whole pages).
    long PacketEEPROM(unsigned char* buffer, unsigned int* length);
    long ParseEEPROMHeader(unsigned char* image, unsigned int length);

private:
    // Whether the pools of the held layout, with a pool of poolLength bytes, fit the EEPROM
    // beside the header.
    bool LayoutFits(uint64_t poolLength) const;

    CeepHeader m_header;
    CeepPool m_pool;
    uint32_t m_imageLength;
    unsigned char m_info[kInfoSize];
};
