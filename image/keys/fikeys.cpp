#include "image/keys/fikeys.h"

#include <cstring>

#include "image/keys/keyheader.h"
#include "image/keys/keyrun.h"
#include "image/kimgstatus.h"
#include "image/kimglog.h"
#include "internal/crc.h"
#include "platform/bounds.h"
#include "platform/byteorder.h"

namespace {

constexpr uint32_t kHeadersAt = 4;

// The data of kind-0 key id in length bytes of buffer: *at its offset, *size its data bytes
// (the stored size less the CRC-16); false when the key is missing or does not lie in the buffer.
bool FindKind0Key(const uint8_t* buffer, uint32_t length, unsigned short id, uint32_t* at, uint32_t* size) {
    if (buffer == nullptr || length < 2) return false;
    KeyHeaderFields h;
    if (!FindKeyHeader(buffer, length, kHeadersAt, plat::LoadLe16(buffer), id, &h)) return false;
    if (h.size < 2 || !plat::Fits(h.offset, h.size, length)) return false;
    *at = h.offset;
    *size = h.size - 2;
    return true;
}

}  // namespace

CFiKeys::CFiKeys() = default;

CFiKeys::~CFiKeys() = default;

long CFiKeys::__setContentEx(unsigned short id, unsigned char* data, unsigned short length, unsigned short at) {
    uint32_t o, s;
    if (!FindKind0Key(GetFileBuffer(), m_ssLength, id, &o, &s)) return KIMG_FAILED;
    uint8_t* key = m_ssBuffer.data() + o;
    const KeyRunWrite done = WriteKeyRun(key, s, data, length, at);
    if (done == KeyRunWrite::Refused) return KIMG_FAILED;
    if (done == KeyRunWrite::Unchanged) return KIMG_OK;
    const uint16_t crc = CRC16_CALC(key, s);
    std::memcpy(key + s, &crc, 2);
    return KIMG_OK;
}

long CFiKeys::__getContentEx(unsigned short id, unsigned char* out, unsigned short* length, unsigned short at) {
    uint32_t o, s;
    if (length == nullptr || !FindKind0Key(GetFileBuffer(), m_ssLength, id, &o, &s) ||
        !ReadKeyRun(m_ssBuffer.data() + o, s, out, *length, at))
        return KIMG_FAILED;
    HEX_DUMP_TRACE(m_ssBuffer.data() + o, s + 2);
    return KIMG_OK;
}
