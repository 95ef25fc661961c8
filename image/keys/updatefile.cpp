/*
 * Loads a whole file into a vector with four extra zero bytes, so readers may look a few bytes
 * past the data without leaving the buffer; m_length keeps the file's own length.
 */
#include "image/keys/updatefile.h"

#include <new>

#include "platform/fileutil.h"

CUpdateFile::CUpdateFile() : m_length(0) {}

CUpdateFile::~CUpdateFile() = default;

bool CUpdateFile::LoadFile(const char* path) {
    m_length = 0;
    m_buffer.clear();
    if (path == nullptr) return false;
    // The length is 32 bits and the buffer holds 4 bytes more.
    const auto size = plat::FileSize(path);
    // A size that cannot be read, or one too large to add four bytes within 32 bits, fails before
    // any reading.
    if (!size || *size > UINT32_MAX - 4) return false;
    try {
        if (!plat::ReadWholeFile(path, m_buffer)) {
            m_buffer.clear();
            return false;
        }
        // The bytes actually read are checked again.
        if (m_buffer.size() > UINT32_MAX - 4) {
            m_buffer.clear();
            return false;
        }
        m_length = static_cast<uint32_t>(m_buffer.size());
        m_buffer.resize(m_buffer.size() + 4, 0);
    } catch (const std::bad_alloc&) {
        m_buffer.clear();
        m_length = 0;
        return false;
    }
    return true;
}
