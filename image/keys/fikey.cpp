/*
 * Keeps a byte copy of the pages around one key. The copy's length fixes the page end, the key
 * pointer is found by its offset inside the copy, and the whole copy can be written out to a file.
 */
#include "image/keys/fikey.h"

#include <cstring>

#include "platform/fileutil.h"

CFiKey::CFiKey() : m_id(0), m_size(0), m_offset(0), m_pageStart(0), m_pageEnd(0) {}

CFiKey::~CFiKey() = default;

void CFiKey::_newBuffer(unsigned int n) {
    // A size as large as the copy or larger zeroes every byte, while a smaller one keeps only the
    // first n bytes.
    if (n >= m_data.size()) m_data.assign(n, 0);
    m_data.resize(n);
    m_pageEnd = m_pageStart + n;
}

void CFiKey::NewBuffToCopy(const unsigned char* data, unsigned short n) {
    _newBuffer(n);
    if (data != nullptr && n != 0) std::memcpy(m_data.data(), data, n);
}

unsigned char* CFiKey::GetKey() { return m_offset < m_data.size() ? m_data.data() + m_offset : nullptr; }

bool CFiKey::IsMustWrite(unsigned int start, unsigned int end) const {
    return !(start == m_pageStart && end == m_pageEnd);
}

void CFiKey::SaveFile(const char* path) const {
    if (path == nullptr) return;
    plat::ReplaceFile(path, m_data.data(), m_data.size());
}
