/*
 * Holds one key's data in a zero-filled buffer four bytes longer than its size; the data
 * constructor sets id and kind, then copies through SetKeyData.
 */
#include "image/keys/keymapobj.h"

#include <algorithm>
#include <cstring>

CKeyMapObj::CKeyMapObj() : m_id(0), m_offset(0), m_size(0), m_pad(0), m_kind(ECK_KEY_KIND_SS) {}

CKeyMapObj::CKeyMapObj(uint16_t id, uint32_t kind, const uint8_t* data, uint32_t size) : CKeyMapObj() {
    m_id = id;
    m_kind = kind;
    SetKeyData(size, data);
}

CKeyMapObj::~CKeyMapObj() = default;

void CKeyMapObj::SetKeyData(uint32_t size, const uint8_t* data) {
    const size_t room = size_t{size} + 4;
    if (m_data.size() < room)
        m_data.assign(room, 0);
    else
        std::fill(m_data.begin(), m_data.end(), 0);
    m_size = size;
    if (data != nullptr && size != 0) std::memcpy(m_data.data(), data, size);
}
