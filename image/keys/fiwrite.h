#pragma once
// Named keys of a loaded key image: the device's address, names, crystal offset, Tx power table,
// temperature data and others, read and written by name; any other key by id.
//
// Every reader copies the whole key: the named readers want at least the named size and have room
// for exactly that; the readers that take a length want at least *length, have room for capacity
// bytes and give the key's size back in *length. A key larger than the room is refused with 1 and
// nothing is copied.

#include "image/export.h"
#include "image/keys/fipage.h"
#include "image/keys/keyids.h"

class FIMBREL_API CFiWrite : public CFiPage {
public:
    CFiWrite();
    virtual ~CFiWrite();

    // The SS buffer becomes a copy of length bytes of a plain SS pool; 0.
    long LoadPool(const unsigned char* pool, unsigned int length);
    long GetPatchAddressSpace() { return 0; }

    // Writers: 0, or 1 when the key is missing or smaller than the data. The address, device
    // name, crystal offset and Tx power table writers then refresh the page copies.
    long SetAddress(const unsigned char* address6);
    long SetDeviceName(const unsigned char* name, unsigned short length);
    long SetOffset(const unsigned char* value4);
    long SetTxPowerTable(const unsigned char* txTable);
    // The DS pool's key 31, else the SS pool's.
    long SetUserChangedName(const unsigned char* name, unsigned short length);
    long SetDACOffset(const unsigned char* value74);
    long SetCodecDebug(const unsigned char* data56);
    long SetTopUserConfig(const unsigned char* data64);
    // length 52 or 28, else 1 and nothing written.
    long SetTemperature(const unsigned char* data, unsigned int length);
    // 1 for a length past 16 bits.
    long SetSingleKey(unsigned short id, const unsigned char* data, unsigned int length);

    // Readers: 0, or 1 when the key is missing, smaller than its named size or larger than the room.
    long GetVesion(unsigned char* out46);
    // where, when not null, has two entries: the address's file offsets in the main and the backup
    // SS copy.
    long GetAddress(unsigned char* out6, unsigned int* where);
    // *length going in: the least size wanted; coming out: the key's size. out has room for
    // capacity bytes.
    long GetDeviceName(unsigned char* out, unsigned short* length, unsigned int capacity);
    // The DS pool's key 31; when that cannot be read (missing, too small or too large for the
    // room), the SS pool's. *length and capacity as for GetDeviceName.
    long GetUserChangedName(unsigned char* out, unsigned short* length, unsigned int capacity);
    long GetOffset(unsigned char* out4);
    long GetTxPowerTable(unsigned char* out176);
    long GetDACOffset(unsigned char* out74);
    long GetCodecDebug(unsigned char* out56);
    long GetTopUserConfig(unsigned char* out64);
    // 52 bytes (form 16), else 28 or more (form 4); out has room for 52.
    long GetTemperature(unsigned char* out52, unsigned int* form);
    // The SS pool's key id; when that cannot be read, the DS pool's; as GetUserChangedName.
    long GetSingleKey(unsigned short id, unsigned char* out, unsigned short* length, unsigned int capacity);

    bool IsCheckOffsetKey() { return _searchKey(ECK_KEY_CRYSTAL_OFFSET) == 0; }
    bool IsCheckDACOffsetKey() { return _searchKey(ECK_KEY_DAC_OFFSET) == 0; }
    bool IsCheckTemperature() { return _searchKey(ECK_KEY_TEMPERATURE) == 0; }
    bool IsCheckTopUserConfig() { return _searchKey(ECK_KEY_TOP_USER_CONFIG) == 0; }

protected:
    using CFiPage::_updateKey;
    // Refreshes the page copies of keys 3, 2 and 329; the first nonzero result.
    long _updateKey();

private:
    // Writes key id in the SS pool, then refreshes the pages.
    long SetRefreshed(unsigned short id, const unsigned char* data, unsigned short length);
    // Key id from the DS pool (dsFirst) or the SS pool; when that read fails for any reason
    // (missing, too small, too large for the room), from the other one. When both fail, *length
    // is the size of a key that was too large for the room, else the size wanted.
    long GetFromEither(bool dsFirst, unsigned short id, unsigned char* out, unsigned short* length,
                       unsigned int capacity);
    // Reads key id of the SS pool wanting size bytes into out of that room.
    long GetFixed(unsigned short id, unsigned char* out, unsigned int size);
};
