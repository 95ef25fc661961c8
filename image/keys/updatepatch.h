#pragma once
// A key patch: a list of keys (id, data) carried from one key image to another, read from and
// written to a key patch file:
//   u16 item count, u16 version, 11-byte item headers (u16 id, u32 size, u32 data offset from the
//   file start, CRC-7 of bytes 0-9), then the items' data in header order.

#include <memory>
#include <vector>

#include "image/export.h"
#include "image/keys/keyitem.h"

class FIMBREL_API CUpdatePatch {
public:
    CUpdatePatch();
    CUpdatePatch(const CUpdatePatch&) = delete;
    CUpdatePatch& operator=(const CUpdatePatch&) = delete;
    ~CUpdatePatch();

    // Deletes every item.
    void Release();
    void SetVersion(unsigned short version) { m_version = version; }
    int GetVersion() const { return m_version; }
    // The item count of the last file read (0 before; adding items does not change it).
    int GetKeyNum() const { return m_keyNum; }
    // The item at index; null past the last item.
    CKeyItem* GetKeyItemPtr(unsigned short index);
    size_t GetItemCount() const { return m_items.size(); }

    // Appends a copy of size bytes of data; an item with the same id stays as well. 0, or 1 when
    // there is no memory for it.
    int AddKeyItem(int id, int size, const unsigned char* data, int value);
    // The first item with id: min(size, its size) bytes to out; 0, or 1 when there is none.
    int GetKeyItem(int id, int size, unsigned char* out) const;
    // 0 when an item with id exists, else 1.
    int GetKeyItem(int id) const;

    // Replaces the items and the version with the file's; the headers are read up to the first
    // damaged one. False (items kept) when the file cannot be read.
    bool Import(const char* path);
    // Writes the items as a key patch file (through a temporary name). False, and nothing
    // written, for an empty list, an item without data, more items than the 16-bit count holds,
    // a list larger than 2 GiB or a file that cannot be written.
    bool Export(const char* path);

protected:
    // count := items with data; dataStart := 4 + 11 * count; total := all sizes + dataStart.
    void InitialPool(int* count, int* total, int* dataStart) const;
    // length bytes of data as the file path, replacing it; false when it cannot be written.
    bool StoreFile(const char* path, const unsigned char* data, int length);

private:
    const CKeyItem* FindItem(int id) const;

    unsigned short m_version;
    unsigned short m_keyNum;
    std::vector<std::unique_ptr<CKeyItem>> m_items;
};
