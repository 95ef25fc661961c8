/*
 * Named key accessors built on the inherited pool calls. Writers store a key in the SS pool with
 * _setContent, or in the DS pool with _setContentDs. For the address, device name, crystal offset
 * and Tx power table, the writer then refreshes the page copies through _updateKey. Readers pass
 * _getContent or _getContentDs a wanted size, which is also the smallest size accepted, and a room
 * size. GetFromEither chains the two pools, so a read that fails in one falls back to the other.
 */
#include "image/keys/fiwrite.h"

#include <cstring>

#include "image/kimgstatus.h"

CFiWrite::CFiWrite() = default;

CFiWrite::~CFiWrite() = default;

long CFiWrite::LoadPool(const unsigned char* pool, unsigned int length) {
    // A null pool counts as an empty one, so the buffer is emptied instead of being copied from
    // null.
    if (pool == nullptr) length = 0;
    _newBuffer(length);
    if (length != 0) std::memcpy(m_ssBuffer.data(), pool, length);
    return KIMG_OK;
}

long CFiWrite::_updateKey() {
    // Refreshes the device name, then the address, then the crystal offset; the first failure
    // stops the loop, so the later keys keep their old page copies.
    for (unsigned short id : {ECK_KEY_DEVICE_NAME, ECK_KEY_ADDRESS, ECK_KEY_CRYSTAL_OFFSET}) {
        long result = _updateKey(id);
        if (result != 0) return result;
    }
    return KIMG_OK;
}

long CFiWrite::SetRefreshed(unsigned short id, const unsigned char* data, unsigned short length) {
    // The pages are refreshed only after the write succeeds, so a refused write leaves them
    // unchanged.
    long result = _setContent(id, data, length);
    return result != 0 ? result : _updateKey();
}

long CFiWrite::SetAddress(const unsigned char* address6) {
    return SetRefreshed(ECK_KEY_ADDRESS, address6, ECK_ADDRESS_SIZE);
}

long CFiWrite::SetDeviceName(const unsigned char* name, unsigned short length) {
    return SetRefreshed(ECK_KEY_DEVICE_NAME, name, length);
}

long CFiWrite::SetOffset(const unsigned char* value4) {
    return SetRefreshed(ECK_KEY_CRYSTAL_OFFSET, value4, ECK_CRYSTAL_OFFSET_SIZE);
}

long CFiWrite::SetTxPowerTable(const unsigned char* txTable) {
    return SetRefreshed(ECK_KEY_TX_POWER_TABLE, txTable, ECK_TX_POWER_TABLE_SIZE);
}

long CFiWrite::SetUserChangedName(const unsigned char* name, unsigned short length) {
    // Any nonzero DS result, not only a missing key, sends the write on to the SS pool.
    if (_setContentDs(ECK_KEY_USER_CHANGED_NAME, name, length) == 0) return KIMG_OK;
    return _setContent(ECK_KEY_USER_CHANGED_NAME, name, length);
}

long CFiWrite::SetDACOffset(const unsigned char* value74) {
    return _setContent(ECK_KEY_DAC_OFFSET, value74, ECK_DAC_OFFSET_SIZE);
}

long CFiWrite::SetCodecDebug(const unsigned char* data56) {
    return _setContent(ECK_KEY_CODEC_DEBUG, data56, ECK_CODEC_DEBUG_SIZE);
}

long CFiWrite::SetTopUserConfig(const unsigned char* data64) {
    return _setContent(ECK_KEY_TOP_USER_CONFIG, data64, ECK_TOP_USER_CONFIG_SIZE);
}

long CFiWrite::SetTemperature(const unsigned char* data, unsigned int length) {
    // The length is checked before it is narrowed, so only the two known forms reach _setContent.
    if (length != ECK_TEMPERATURE_SIZE_16 && length != ECK_TEMPERATURE_SIZE_4) return KIMG_FAILED;
    return _setContent(ECK_KEY_TEMPERATURE, data, static_cast<unsigned short>(length));
}

long CFiWrite::SetSingleKey(unsigned short id, const unsigned char* data, unsigned int length) {
    // Without this check a length of 0x10001 would narrow to 1 and write a single byte.
    if (length > 0xFFFF) return KIMG_FAILED;
    return _setContent(id, data, static_cast<unsigned short>(length));
}

long CFiWrite::GetFixed(unsigned short id, unsigned char* out, unsigned int size) {
    // size is both the smallest size wanted and the room, so the key must be exactly size bytes.
    unsigned short wanted = static_cast<unsigned short>(size);
    return _getContent(id, out, &wanted, nullptr, size);
}

long CFiWrite::GetVesion(unsigned char* out46) {
    // The wanted size is smaller than the room, so a version key of any size between the two is
    // accepted.
    unsigned short wanted = ECK_VERSION_MIN_SIZE;
    return _getContent(ECK_KEY_VERSION, out46, &wanted, nullptr, ECK_VERSION_BUFFER_SIZE);
}

long CFiWrite::GetAddress(unsigned char* out6, unsigned int* where) {
    unsigned short wanted = ECK_ADDRESS_SIZE;
    unsigned int offset = 0;
    // offset comes back as the key's place inside the pool.
    long result = _getContent(ECK_KEY_ADDRESS, out6, &wanted, &offset, ECK_ADDRESS_SIZE);
    // Adding the start of each SS copy turns offset into file offsets; where is written only when
    // the read succeeded.
    if (result == 0 && where != nullptr) {
        where[0] = m_ssPosition + offset;
        where[1] = m_ssBackupPosition + offset;
    }
    return result;
}

long CFiWrite::GetDeviceName(unsigned char* out, unsigned short* length, unsigned int capacity) {
    if (length == nullptr) return KIMG_FAILED;
    return _getContent(ECK_KEY_DEVICE_NAME, out, length, nullptr, capacity);
}

long CFiWrite::GetUserChangedName(unsigned char* out, unsigned short* length, unsigned int capacity) {
    return GetFromEither(true, ECK_KEY_USER_CHANGED_NAME, out, length, capacity);
}

long CFiWrite::GetOffset(unsigned char* out4) {
    return GetFixed(ECK_KEY_CRYSTAL_OFFSET, out4, ECK_CRYSTAL_OFFSET_SIZE);
}

long CFiWrite::GetTxPowerTable(unsigned char* out176) {
    return GetFixed(ECK_KEY_TX_POWER_TABLE, out176, ECK_TX_POWER_TABLE_SIZE);
}

long CFiWrite::GetDACOffset(unsigned char* out74) { return GetFixed(ECK_KEY_DAC_OFFSET, out74, ECK_DAC_OFFSET_SIZE); }

long CFiWrite::GetCodecDebug(unsigned char* out56) {
    return GetFixed(ECK_KEY_CODEC_DEBUG, out56, ECK_CODEC_DEBUG_SIZE);
}

long CFiWrite::GetTopUserConfig(unsigned char* out64) {
    return GetFixed(ECK_KEY_TOP_USER_CONFIG, out64, ECK_TOP_USER_CONFIG_SIZE);
}

long CFiWrite::GetTemperature(unsigned char* out52, unsigned int* form) {
    unsigned short wanted = ECK_TEMPERATURE_SIZE_16;
    // The 52-byte form is tried first. A shorter key fails that attempt and is read again wanting
    // only the 4-form size, with the same room, so form reports which attempt matched.
    if (_getContent(ECK_KEY_TEMPERATURE, out52, &wanted, nullptr, ECK_TEMPERATURE_SIZE_16) == 0) {
        if (form != nullptr) *form = 16;
        return KIMG_OK;
    }
    wanted = ECK_TEMPERATURE_SIZE_4;
    if (_getContent(ECK_KEY_TEMPERATURE, out52, &wanted, nullptr, ECK_TEMPERATURE_SIZE_16) == 0) {
        if (form != nullptr) *form = 4;
        return KIMG_OK;
    }
    return KIMG_FAILED;
}

long CFiWrite::GetSingleKey(unsigned short id, unsigned char* out, unsigned short* length, unsigned int capacity) {
    return GetFromEither(false, id, out, length, capacity);
}

long CFiWrite::GetFromEither(bool dsFirst, unsigned short id, unsigned char* out, unsigned short* length,
                             unsigned int capacity) {
    if (length == nullptr) return KIMG_FAILED;
    const unsigned short wanted = *length;
    // A key too large for the room tells the caller the room it needs: the first pool's when
    // both are too large.
    bool tooLarge = false;
    *length = wanted;
    // *length was set to wanted, so when both reads fail and neither key was too large, the caller
    // gets its own request back.
    for (const bool ds : {dsFirst, !dsFirst}) {
        // size is reset on each pass because a failed read can overwrite it with the key's size.
        unsigned short size = wanted;
        const long result = ds ? _getContentDs(id, out, &size, nullptr, capacity)
                               : _getContent(id, out, &size, nullptr, capacity);
        if (result == 0) {
            *length = size;
            return KIMG_OK;
        }
        // Only the first oversize is kept. With wanted 10, capacity 16, dsFirst, a 20-byte DS key
        // and a 24-byte SS key, both reads fail and *length ends at 20.
        if (size > capacity && !tooLarge) {
            tooLarge = true;
            *length = size;
        }
    }
    return KIMG_FAILED;
}
