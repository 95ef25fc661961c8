#pragma once
// UAM key files (".kuam") and key-pool images (".kip"), or the SS pool of a key image (".kfi"),
// opened as a key set: single keys and runs of keys read and written at an offset, a new UAM key
// file built from a list of items, and the buffer saved.
//
// UAM key file, little-endian: u16 key count n, u16 version, m 11-byte key headers (the first n
// used, the rest zero), then the key data in header order, with no CRC-16 and no padding.

#include <cstdint>

#include "image/export.h"
#include "image/keys/fikeys.h"

// One item of NewUAMFile. Without a condition byte the item is always written.
struct UAM_KEY_ITEM {
    uint16_t id;
    const uint8_t* data;
    uint16_t size;
    const uint8_t* condition;  // may be null
    uint8_t flags;
};

class FIMBREL_API CFiUAM : public CFiKeys {
public:
    enum Mode : uint32_t {
        kModeKeyImage = 2,  // kind-0 headers of a key image's SS pool
        kModeUAM = 4,       // 11-byte headers
        kModeNone = 6,
    };

    CFiUAM();
    CFiUAM(const CFiUAM&) = default;
    CFiUAM& operator=(const CFiUAM&) = default;
    virtual ~CFiUAM();

    uint32_t GetMode() const { return m_mode; }

    // By the extension without regard to case: ".kuam" and ".kip" as UAM key files, ".kfi" as a
    // key image; any other gives 1 and keeps the mode. 0 or 1.
    long Open(char* path);
    // length bytes of key id from the start of its data. 0, or 1 when no file is open, the key is
    // missing or smaller than length.
    long GetKey(unsigned short id, unsigned char* out, unsigned short length);
    // count keys first, first + step ... (16-bit ids), length bytes each, into out one after the
    // other; the first failure is logged and returned.
    long GetKeys(unsigned short first, unsigned char* out, unsigned short length, unsigned char count,
                 unsigned char step);
    long SetKey(unsigned short id, unsigned char* data, unsigned short length);
    // A UAM key file of total bytes in the buffer from count UAM_KEY_ITEMs; the buffer holds
    // headers for count items. 0, or 1 (nothing changed) when total cannot hold the headers and
    // the written data or an item's data is missing.
    long NewUAMFile(int total, unsigned short count, void* items);
    // The whole buffer as the file (a given path replaces the held one). 0 or 1.
    long Save(char* path);

protected:
    // The whole file into the buffer; version := its u16 at 2. 1 when it cannot be read or is
    // shorter than its count and version.
    long _load_UAM(char* path);
    long _setContentEx(unsigned short id, unsigned char* data, unsigned short length, unsigned short at);
    long _getContentEx(unsigned short id, unsigned char* out, unsigned short* length, unsigned short at);

private:
    static bool IsWritten(const UAM_KEY_ITEM& item);

    uint32_t m_mode;
};
