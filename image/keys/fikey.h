#pragma once
// A copy of the 256-byte pages of the SS pool around one key.

#include <cstdint>
#include <vector>

#include "image/export.h"

class FIMBREL_API CFiKey {
public:
    static constexpr uint32_t kPageSize = 256;

    CFiKey();
    CFiKey(const CFiKey&) = default;
    CFiKey& operator=(const CFiKey&) = default;
    ~CFiKey();

    // The copy becomes n bytes of data; page end := page start + n.
    void NewBuffToCopy(const unsigned char* data, unsigned short n);
    // The key's bytes inside the copy (null without a copy).
    unsigned char* GetKey();
    unsigned int GetSize() const { return m_pageEnd - m_pageStart; }
    unsigned short GetId() const { return m_id; }
    unsigned int GetPageStart() const { return m_pageStart; }
    // false when start and end are the copy's page start and page end.
    bool IsMustWrite(unsigned int start, unsigned int end) const;
    // Creates (or truncates) path with the copy; a null path or a file that cannot be made does
    // nothing.
    void SaveFile(const char* path) const;

protected:
    void _newBuffer(unsigned int n);

private:
    friend class CFiPage;

    uint16_t m_id;
    uint16_t m_size;        // stored size: data + 2
    uint32_t m_offset;      // the key's start inside the copy
    uint32_t m_pageStart;   // key offset rounded down to 256
    uint32_t m_pageEnd;     // key end rounded up to 256
    std::vector<uint8_t> m_data;
};
