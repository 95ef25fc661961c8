/*
 * Implements one entry of a key patch list, whose data sit in a buffer that NewBuffer keeps at
 * least four bytes longer than the size. SetItem fills it from caller data, ParseKeyItem from an
 * 11-byte header in a loaded file, and PacketKeyItem writes it back. Packet and parse each move
 * the caller's header pointer on by one header, so calling them in turn walks a file's header
 * table.
 */
#include "image/keys/keyitem.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "image/keys/keyheader.h"
#include "platform/bounds.h"

CKeyItem::CKeyItem() : m_id(0), m_size(0), m_value(0) {}

CKeyItem::~CKeyItem() = default;

void CKeyItem::Initial() {
    m_id = 0;
    m_size = 0;
    m_data.clear();
    m_value = 0;
}

void CKeyItem::Release() {
    m_data.clear();
    m_data.shrink_to_fit();
    m_size = 0;
}

// A buffer that is already large enough is reused rather than allocated again.
void CKeyItem::NewBuffer(int n) {
    n = std::max(n, 0);
    if (m_data.size() < size_t(n) + 4)
        m_data.assign(size_t(n) + 4, 0);
    else
        std::fill_n(m_data.begin(), m_size, 0);
    m_size = n;
}

void CKeyItem::NewBufferToCopy(int n, const unsigned char* data) {
    NewBuffer(n);
    if (data != nullptr && m_size > 0) std::memcpy(m_data.data(), data, size_t(m_size));
}

void CKeyItem::SetItem(int id, int size, const unsigned char* data, int value) {
    NewBufferToCopy(size, data);
    m_id = id;
    m_value = value;
}

void CKeyItem::GetKeyInfo(int* count, int* total) const {
    if (m_size > 0) ++*count;
    *total += m_size;
}

// The header records *position as the data offset from the file start, so the caller must start
// *position past the header table and give a file sized for every item.
bool CKeyItem::PacketKeyItem(_PATCH_HEADER_STU*& header, unsigned char* file, int* position) const {
    if (m_size <= 0) return false;
    EncodePatchHeader(reinterpret_cast<uint8_t*>(header), static_cast<uint16_t>(m_id), uint32_t(m_size),
                      uint32_t(*position));
    std::memcpy(file + *position, m_data.data(), size_t(m_size));
    ++header;
    *position += m_size;
    return true;
}

bool CKeyItem::ParseKeyItem(_PATCH_HEADER_STU*& header, const unsigned char* file, unsigned int length) {
    const auto* at = reinterpret_cast<const uint8_t*>(header);
    // The whole 11-byte header must lie inside the length bytes of the file.
    if (at < file || !plat::Fits(uint64_t(at - file), kPatchHeaderSize, length)) return false;
    if (!IsPatchHeaderSealed(at)) return false;
    const _PATCH_HEADER_STU h = DecodePatchHeader(at);
    // The item's size is an int; a larger one cannot have been written by a patch writer.
    if (h.size > uint32_t(INT_MAX) - 4) return false;
    try {
        NewBuffer(int(h.size));
    } catch (const std::bad_alloc&) {
        Initial();
        return false;
    }
    // Data lying partly or wholly outside the file are not copied; the item keeps h.size zero
    // bytes and the parse still succeeds.
    if (plat::Fits(h.offset, h.size, length)) std::memcpy(m_data.data(), file + h.offset, h.size);
    // The header advances and the id is set only once the buffer exists, so a failed parse leaves
    // header where it was.
    ++header;
    m_id = h.id;
    return true;
}
