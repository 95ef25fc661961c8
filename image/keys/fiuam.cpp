/*
 * Holds either a UAM key file or a key image as one key set, chosen by extension, and sends each
 * key read or write to the UAM path or to the inherited key-image path according to m_mode. UAM
 * keys are found with FindUAMKey in the loaded buffer and read or written in place with the
 * key-run helpers. NewUAMFile builds a new file in the same buffer. Save writes the whole buffer
 * out.
 */
#include "image/keys/fiuam.h"

#include <cstring>
#include <vector>

#include "image/keys/fileext.h"
#include "image/keys/keyheader.h"
#include "image/keys/keyrun.h"
#include "image/kimgstatus.h"
#include "image/kimglog.h"
#include "platform/bounds.h"
#include "platform/byteorder.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"

namespace {

// Headers begin after the u16 key count at 0 and the u16 version at 2.
constexpr uint32_t kUAMHeadersAt = 4;

// The data of 11-byte key id in length bytes of buffer: *at its offset, *size its size taken as
// 16 bits; false when the key is missing or its whole size does not lie in the buffer.
bool FindUAMKey(const uint8_t* buffer, uint32_t length, unsigned short id, uint32_t* at, uint32_t* size) {
    // The count comes from the first two bytes, so a shorter buffer is refused before those bytes
    // are read.
    if (buffer == nullptr || length < 2) return false;
    _PATCH_HEADER_STU h;
    // A header whose data would run past length counts as missing, so callers can index m_ssBuffer
    // by at and size without checking again.
    if (!FindPatchHeader(buffer, length, kUAMHeadersAt, plat::LoadLe16(buffer), id, &h) ||
        !plat::Fits(h.offset, h.size, length))
        return false;
    *at = h.offset;
    *size = h.size & 0xFFFF;
    return true;
}

}  // namespace

CFiUAM::CFiUAM() : m_mode(kModeNone) {}

CFiUAM::~CFiUAM() = default;

long CFiUAM::Open(char* path) {
    if (path == nullptr) return KIMG_FAILED;
    const std::string ext = LowerExtension(path);
    if (ext == ".kuam" || ext == ".kip") {
        m_mode = kModeUAM;
        return _load_UAM(path);
    }
    if (ext == ".kfi") {
        m_mode = kModeKeyImage;
        return Load(path);
    }
    return KIMG_FAILED;
}

long CFiUAM::_load_UAM(char* path) {
    std::vector<uint8_t> bytes;
    // A file under 4 bytes has no count and version; a size past 32 bits could not be held in the
    // 32-bit buffer length.
    if (path == nullptr || !plat::ReadWholeFile(plat::NativeSeparators(path), bytes) || bytes.size() < 4 ||
        bytes.size() > UINT32_MAX)
        return KIMG_FAILED;
    _newBuffer(static_cast<uint32_t>(bytes.size()));
    std::memcpy(m_ssBuffer.data(), bytes.data(), bytes.size());
    SetECKVersion(plat::LoadLe16(bytes.data() + 2));
    return KIMG_OK;
}

long CFiUAM::_setContentEx(unsigned short id, unsigned char* data, unsigned short length, unsigned short at) {
    uint32_t o, s;
    if (!FindUAMKey(GetFileBuffer(), m_ssLength, id, &o, &s)) return KIMG_FAILED;
    // Only a Refused outcome of WriteKeyRun is an error; every other outcome counts as success.
    return WriteKeyRun(m_ssBuffer.data() + o, s, data, length, at) == KeyRunWrite::Refused ? KIMG_FAILED : KIMG_OK;
}

long CFiUAM::_getContentEx(unsigned short id, unsigned char* out, unsigned short* length, unsigned short at) {
    uint32_t o, s;
    if (length == nullptr || !FindUAMKey(GetFileBuffer(), m_ssLength, id, &o, &s)) return KIMG_FAILED;
    return ReadKeyRun(m_ssBuffer.data() + o, s, out, *length, at) ? KIMG_OK : KIMG_FAILED;
}

long CFiUAM::GetKey(unsigned short id, unsigned char* out, unsigned short length) {
    // length is a local copy, so nothing the content call writes back to it reaches the caller.
    if (m_mode == kModeUAM) return _getContentEx(id, out, &length, 0);
    if (m_mode == kModeKeyImage) return __getContentEx(id, out, &length, 0);
    return KIMG_FAILED;
}

long CFiUAM::GetKeys(unsigned short first, unsigned char* out, unsigned short length, unsigned char count,
                     unsigned char step) {
    for (unsigned i = 0; i < count; ++i) {
        // Ids wrap at 16 bits: first 0xFFFE, step 1, count 3 reads 0xFFFE, 0xFFFF and 0x0000 into
        // out, out+length and out+2*length.
        const auto id = static_cast<unsigned short>(first + step * i);
        const long result = GetKey(id, out == nullptr ? nullptr : out + size_t{length} * i, length);
        if (result != 0) {
            KIMG_LOG_DP("ERROR: Get 0x%04x is failed.\n", unsigned{id});
            return result;
        }
    }
    return KIMG_OK;
}

long CFiUAM::SetKey(unsigned short id, unsigned char* data, unsigned short length) {
    if (m_mode == kModeUAM) return _setContentEx(id, data, length, 0);
    if (m_mode == kModeKeyImage) return __setContentEx(id, data, length, 0);
    return KIMG_FAILED;
}

bool CFiUAM::IsWritten(const UAM_KEY_ITEM& item) {
    if (item.condition == nullptr) return true;
    // The first set flag decides. Flags 0x01 with condition 0x02 are written only when the flags
    // also carry 0x02. Flag 0x20 tests condition bit 0x02, the same bit that flag 0x02 tests.
    // Flags with none of these bits mean the item is written.
    const uint8_t c = *item.condition, f = item.flags;
    if (f & 0x01) {
        if (c & 0x09) return true;
        return (f & 0x02) && (c & 0x02);
    }
    if (f & 0x02) return c & 0x02;
    if (f & 0x04) return c & 0x04;
    if (f & 0x20) return c & 0x02;
    return true;
}

long CFiUAM::NewUAMFile(int total, unsigned short count, void* items) {
    const auto* list = static_cast<const UAM_KEY_ITEM*>(items);
    if (total < 0 || (list == nullptr && count != 0)) return KIMG_FAILED;
    // The whole file is measured before the buffer changes.
    const uint32_t headersEnd = kUAMHeadersAt + kPatchHeaderSize * uint32_t{count};
    uint64_t end = headersEnd;
    for (unsigned i = 0; i < count; ++i) {
        if (!IsWritten(list[i])) continue;
        if (list[i].data == nullptr && list[i].size != 0) return KIMG_FAILED;
        end += list[i].size;
    }
    if (end > static_cast<uint64_t>(total)) return KIMG_FAILED;

    // The buffer and the mode change only after every check has passed, so a failure leaves the
    // previous file as it was.
    _newBuffer(static_cast<uint32_t>(total));
    _zeroBuffer();
    m_mode = kModeUAM;
    uint8_t* file = m_ssBuffer.data();
    uint32_t position = headersEnd;
    uint16_t written = 0;
    for (unsigned i = 0; i < count; ++i) {
        const UAM_KEY_ITEM& item = list[i];
        if (!IsWritten(item)) continue;
        EncodePatchHeader(file + kUAMHeadersAt + kPatchHeaderSize * written, item.id, item.size, position);
        if (item.size != 0) std::memcpy(file + position, item.data, item.size);
        position += item.size;
        ++written;
    }
    // The stored count is the number of items written, not count; the header slots after them stay
    // zero.
    plat::StoreLe16(file, written);
    plat::StoreLe16(file + 2, GetECKVersion());
    return KIMG_OK;
}

long CFiUAM::Save(char* path) {
    if (!TakePath(path) || m_path[0] == '\0') return KIMG_FAILED;
    return plat::ReplaceFile(plat::NativeSeparators(m_path), m_ssBuffer.data(), m_ssLength) ? KIMG_OK : KIMG_FAILED;
}
