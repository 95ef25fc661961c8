#pragma once
// The key image header: the 56-byte global info at the start of a key image and the 232-byte
// global info ex at offset 1024, with the pool addresses and sizes worked out from them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/export.h"
#include "image/keys/csysds.h"

static_assert(std::endian::native == std::endian::little, "key images are stored little-endian");

#pragma pack(push, 1)

struct _tagECKGlobalInfo {
    uint32_t ext_magic_num;
    uint16_t ext_total_size;  // KiB; 0 when there is no external flash
    uint8_t ext_sector_size;
    uint8_t ext_page_size;
    uint8_t ext_spi_mode;
    uint8_t ext_dual_mode;
    uint16_t ext_crc16;  // over bytes 0-9
    uint32_t magic_num;
    uint16_t total_size;  // KiB
    uint8_t sector_size;
    uint8_t page_size;
    uint8_t spi_mode;
    uint8_t dual_mode;
    uint16_t crc16;       // over bytes 12-21
    uint32_t main_addr;   // file offset of the main pool area
    uint32_t backup_addr; // equal to main_addr in single mode
    uint32_t ss_addr;     // pool offsets from main_addr (and from backup_addr for the SS copy)
    uint32_t sh_addr;
    uint32_t ds_addr;
    uint32_t dh_addr;
    uint16_t sector_num;  // 4 KiB sectors bounding the DH pool
    uint16_t version;
    uint16_t encryption;  // pool scrambler setting; 3 and above: not scrambled
    uint16_t global_crc16;  // over bytes 24-53
};
static_assert(sizeof(_tagECKGlobalInfo) == 56);
static_assert(offsetof(_tagECKGlobalInfo, main_addr) == 24);
static_assert(offsetof(_tagECKGlobalInfo, sector_num) == 48);
static_assert(offsetof(_tagECKGlobalInfo, global_crc16) == 54);

// One pool's record of the global info ex.
struct ECK_POOL_INFO_EX {
    uint8_t reserved0[4];
    uint32_t size;  // replaces the computed pool size when nonzero
    uint8_t reserved1[20];
};
static_assert(sizeof(ECK_POOL_INFO_EX) == 28);

struct _tagECKGlobalInfoEx {
    uint8_t check_not;  // bitwise NOT of check
    uint8_t check;
    uint8_t reserved0[2];
    ECK_POOL_INFO_EX pool[4];  // SS, SH, DS, DH
    uint8_t reserved1[114];
    uint16_t crc16;  // over bytes 0-229
};
static_assert(sizeof(_tagECKGlobalInfoEx) == 232);
static_assert(offsetof(_tagECKGlobalInfoEx, pool) == 4);
static_assert(offsetof(_tagECKGlobalInfoEx, crc16) == 230);

#pragma pack(pop)

// Pool indexes of every indexed accessor of the key image classes.
enum ECK_POOL_INDEX : unsigned char {
    ECK_POOL_SS = 0,
    ECK_POOL_SH = 1,
    ECK_POOL_DS = 2,
    ECK_POOL_DH = 3,
    ECK_POOL_COUNT = 4,
};

// Constructing a header prepares the signing-key store (a default key is stored when none is).
class FIMBREL_API CFiHeader {
public:
    static constexpr unsigned kGlobalInfoSize = sizeof(_tagECKGlobalInfo);
    static constexpr unsigned kInfoExOffset = 1024;
    static constexpr unsigned kInfoExSize = sizeof(_tagECKGlobalInfoEx);
    // The bytes a buffer must hold for the global info ex to be read.
    static constexpr unsigned kHeaderSize = kInfoExOffset + kInfoExSize;

    CFiHeader();
    CFiHeader(const CFiHeader&) = default;
    CFiHeader& operator=(const CFiHeader&) = default;
    ~CFiHeader();

    // Copies the held global info to dst (56 bytes) with its three CRC-16s; *length := 56. 0.
    long PacketHeader(unsigned char* dst, unsigned int* length);
    // Takes the global info (and the global info ex) from length bytes of image; with decrypt,
    // toggles the scrambling of the SS pool(s) in place when the buffer holds the main SS pool.
    // 0, 1 for a buffer shorter than the global info, 10 for a wrong CRC of bytes 24-53.
    long ParseHeader(unsigned char* image, unsigned int length, bool decrypt);
    // The global info ex at offset 1024; 0, or 1 (block zeroed) when it is rejected or the
    // buffer does not hold it.
    long ParseHeaderEx(const unsigned char* image, unsigned int length);
    // Pool sizes from the held global info for a buffer of length bytes.
    void InitPoolSize(unsigned int length);
    // 12 bytes: global info bytes 4-9, then bytes 16-21.
    void GetHeaderInfo(unsigned char* out) const;

    _tagECKGlobalInfo* GetGlobalPartition() { return &m_globalInfo; }
    // With adjust, a version of 1000 or more reads as version / 10.
    unsigned short GetVersion(bool adjust) const;
    unsigned short GetEncrypt() const { return m_globalInfo.encryption; }
    // 1 without external flash, else 0.
    unsigned char GetDeviceType() const { return m_globalInfo.ext_total_size == 0 ? 1 : 0; }
    unsigned int GetDeviceSize() const;
    unsigned int GetMainPoolAddr() const { return m_globalInfo.main_addr; }
    unsigned int GetBackupAddr() const { return m_globalInfo.backup_addr; }
    unsigned int GetSSPoolAddr() const { return GetPoolAddr(ECK_POOL_SS); }
    unsigned int GetSHPoolAddr() const { return GetPoolAddr(ECK_POOL_SH); }
    unsigned int GetDSPoolAddr() const { return GetPoolAddr(ECK_POOL_DS); }
    unsigned int GetDHPoolAddr() const { return GetPoolAddr(ECK_POOL_DH); }
    // main_addr + the offset of pool i; 0 for an index past DH.
    unsigned int GetPoolAddr(unsigned char i) const;
    unsigned int GetSSPoolBackupAddr() const { return m_globalInfo.backup_addr + m_globalInfo.ss_addr; }
    bool IsSingleMode() const { return m_globalInfo.backup_addr == m_globalInfo.main_addr; }
    bool IsDoubleMode() const { return !IsSingleMode(); }
    unsigned int GetSSPoolSize() const { return m_poolSize[ECK_POOL_SS]; }
    unsigned int GetSHPoolSize() const { return m_poolSize[ECK_POOL_SH]; }
    unsigned int GetDSPoolSize() const { return m_poolSize[ECK_POOL_DS]; }
    unsigned int GetDHPoolSize() const { return m_poolSize[ECK_POOL_DH]; }
    // 0 for an index past DH.
    unsigned int GetPoolSize(unsigned char i) const;
    // The global info ex size of pool i when nonzero, else the computed size.
    unsigned int GetPoolSizeEx(unsigned char i) const;
    std::string GetImageName() const { return m_imageName; }
    void SetImageName(const std::string& name) { m_imageName = name; }

private:
    // Pool offset i (ss_addr ... dh_addr).
    uint32_t PoolOffset(unsigned i) const;
    // Toggles the SS pool scrambling of the main and, in double mode, the backup copy.
    long DescramblePools(unsigned char* image, unsigned int length);

    // The signer travels with the header for the image loader; the header's operations do not use it.
    CsysDs m_sysDs;
    uint32_t m_poolSize[ECK_POOL_COUNT];
    _tagECKGlobalInfo m_globalInfo;
    _tagECKGlobalInfoEx m_globalInfoEx;
    std::string m_imageName;
};
