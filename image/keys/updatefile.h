#pragma once
// A whole file in memory, with four zero bytes after its data.

#include <cstdint>
#include <vector>

#include "image/export.h"

class FIMBREL_API CUpdateFile {
public:
    CUpdateFile();
    // Copies hold their own buffer.
    CUpdateFile(const CUpdateFile&) = default;
    CUpdateFile& operator=(const CUpdateFile&) = default;
    virtual ~CUpdateFile();

    // Reads the whole file; false when it cannot be read (the object then holds nothing).
    bool LoadFile(const char* path);

    uint32_t GetLength() const { return m_length; }
    const unsigned char* GetBuffer() const { return m_buffer.empty() ? nullptr : m_buffer.data(); }

private:
    uint32_t m_length;
    std::vector<unsigned char> m_buffer;
};
