/*
 * Keeps a key patch as a list of owned items and converts it to and from the patch file. Import
 * loads the file, reads the count and the version from the four-byte prefix, then parses headers
 * in turn until one fails. Export sizes the file with InitialPool, writes the prefix, then lets
 * each item write its header and data at a growing position. Lookups by id return the first
 * matching item.
 */
#include "image/keys/updatepatch.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "image/keys/keyheader.h"
#include "image/keys/updatefile.h"
#include "platform/fileutil.h"

namespace {

// The u16 count and the u16 version in front of the header table.
constexpr int kPatchPrefixSize = 4;

}  // namespace

CUpdatePatch::CUpdatePatch() : m_version(0), m_keyNum(0) {}

CUpdatePatch::~CUpdatePatch() = default;

void CUpdatePatch::Release() { m_items.clear(); }

CKeyItem* CUpdatePatch::GetKeyItemPtr(unsigned short index) {
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

int CUpdatePatch::AddKeyItem(int id, int size, const unsigned char* data, int value) {
    try {
        auto item = std::make_unique<CKeyItem>();
        item->SetItem(id, size, data, value);
        m_items.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

const CKeyItem* CUpdatePatch::FindItem(int id) const {
    for (const auto& item : m_items)
        if (item->GetId() == id) return item.get();
    return nullptr;
}

int CUpdatePatch::GetKeyItem(int id, int size, unsigned char* out) const {
    const CKeyItem* item = FindItem(id);
    if (item == nullptr) return 1;
    // At most size bytes are copied; a size of 0 or below copies nothing but still reports the
    // item as found.
    const int n = std::min(size, item->GetSize());
    if (n > 0 && out != nullptr) std::memcpy(out, item->GetData(), size_t(n));
    return 0;
}

int CUpdatePatch::GetKeyItem(int id) const { return FindItem(id) != nullptr ? 0 : 1; }

bool CUpdatePatch::Import(const char* path) {
    CUpdateFile file;
    if (!file.LoadFile(path)) return false;
    // The items are dropped only after the file has loaded, so a read failure keeps the old list.
    Release();
    const unsigned char* data = file.GetBuffer();
    // The buffer has four zero bytes past the data, so a shorter file reads as count 0.
    std::memcpy(&m_keyNum, data, 2);
    std::memcpy(&m_version, data + 2, 2);
    auto* header = reinterpret_cast<_PATCH_HEADER_STU*>(const_cast<unsigned char*>(data) + kPatchPrefixSize);
    try {
        // Stops at the first damaged header or one past the file, keeping the items before it; no
        // more than the stored count are read.
        for (unsigned i = 0; i < m_keyNum; ++i) {
            auto item = std::make_unique<CKeyItem>();
            if (!item->ParseKeyItem(header, data, file.GetLength())) break;
            m_items.push_back(std::move(item));
        }
    } catch (const std::bad_alloc&) {
        // The items read so far stay.
    }
    return true;
}

void CUpdatePatch::InitialPool(int* count, int* total, int* dataStart) const {
    *count = 0;
    int64_t sum = 0;
    for (const auto& item : m_items) {
        int n = 0, size = 0;
        item->GetKeyInfo(&n, &size);
        *count += n;
        // Sizes are summed in 64 bits, so a list past INT_MAX shows up as a total of -1 instead of
        // wrapping.
        sum += size;
    }
    *dataStart = kPatchPrefixSize + int(kPatchHeaderSize) * *count;
    sum += *dataStart;
    // -1: more than a file's int length holds.
    *total = sum <= INT_MAX ? int(sum) : -1;
}

bool CUpdatePatch::Export(const char* path) {
    if (m_items.empty()) return false;
    int count = 0, total = 0, position = 0;
    // position starts at dataStart, right after the header table, and each PacketKeyItem moves it
    // on by that item's size.
    InitialPool(&count, &total, &position);
    // The count field is 16 bits.
    if (total < 0 || count > UINT16_MAX) return false;
    std::vector<unsigned char> file;
    try {
        // Four spare bytes lie past the file's end, as in loaded files; only total bytes are
        // stored.
        file.assign(size_t(total) + 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const auto n = static_cast<uint16_t>(count);
    std::memcpy(file.data(), &n, 2);
    std::memcpy(file.data() + 2, &m_version, 2);
    auto* header = reinterpret_cast<_PATCH_HEADER_STU*>(file.data() + kPatchPrefixSize);
    for (const auto& item : m_items)
        if (!item->PacketKeyItem(header, file.data(), &position)) return false;
    return StoreFile(path, file.data(), total);
}

bool CUpdatePatch::StoreFile(const char* path, const unsigned char* data, int length) {
    if (path == nullptr || *path == '\0' || length < 0) return false;
    return plat::ReplaceFile(path, data, size_t(length));
}
