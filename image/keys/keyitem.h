#pragma once
// One entry of a key patch list: key id, data and a caller's value that files do not carry.

#include <cstdint>
#include <vector>

#include "image/export.h"

struct _PATCH_HEADER_STU;

class FIMBREL_API CKeyItem {
public:
    CKeyItem();
    // Copies hold their own data.
    CKeyItem(const CKeyItem&) = default;
    CKeyItem& operator=(const CKeyItem&) = default;
    ~CKeyItem();

    void Initial();
    void Release();

    int GetId() const { return m_id; }
    int GetSize() const { return m_size; }
    int GetValue() const { return m_value; }
    const unsigned char* GetData() const { return m_data.data(); }

    // size := n (a negative n counts as 0); the buffer holds at least n + 4 bytes and its first
    // n bytes are zero.
    void NewBuffer(int n);
    void NewBufferToCopy(int n, const unsigned char* data);
    void SetItem(int id, int size, const unsigned char* data, int value);
    // *count grows by one for an item with data, *total by its size.
    void GetKeyInfo(int* count, int* total) const;
    // Writes the header (offset *position) and the data at file + *position, then advances both;
    // false (nothing written) for an item without data.
    bool PacketKeyItem(_PATCH_HEADER_STU*& header, unsigned char* file, int* position) const;
    // Reads the header at header, which must lie inside the file's length bytes and carry a good
    // CRC-7; the data are copied when they lie wholly inside the file, else they stay zero. False
    // (header not advanced) for a damaged header, one past the file, or a size the item cannot
    // hold.
    bool ParseKeyItem(_PATCH_HEADER_STU*& header, const unsigned char* file, unsigned int length);

private:
    int m_id;
    int m_size;
    std::vector<unsigned char> m_data;
    int m_value;
};
