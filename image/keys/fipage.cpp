/*
 * Keeps copies of the pages of an SS key pool that hold chosen keys. _findKey locates a key's
 * header in m_ssBuffer and copies the page-aligned span around it into a new CFiKey. _updateKey
 * later overwrites that copy from the pool and scrambles it. GetKeyPage finds copies by id, taking
 * the first match.
 */
#include "image/keys/fipage.h"

#include <algorithm>
#include <cstring>

#include "image/keys/keyheader.h"
#include "image/kimgstatus.h"
#include "image/records/poolscramble.h"
#include "platform/bounds.h"

CFiPage::CFiPage() = default;

CFiPage::~CFiPage() = default;

void CFiPage::Release() {
    _deleteBuffer();
    _deletePage();
}

CFiKey* CFiPage::GetKeyPage(unsigned short id) {
    for (auto& page : m_pages)
        if (page->m_id == id) return page.get();
    return nullptr;
}

long CFiPage::_findKey(unsigned short id) {
    KeyHeaderFields h;
    if (m_ssLength < 2) return KIMG_FAILED;
    uint16_t count;
    // The key count is read in host byte order from the first two bytes; headers start at offset
    // 4.
    std::memcpy(&count, m_ssBuffer.data(), 2);
    if (!FindKeyHeader(m_ssBuffer.data(), m_ssLength, 4, count, id, &h) || !plat::Fits(h.offset, h.size, m_ssLength))
        return KIMG_FAILED;
    auto page = std::make_unique<CFiKey>();
    page->m_id = id;
    page->m_size = static_cast<uint16_t>(h.size);
    // Example, supposing 256-byte pages: a key at offset 300 with size 40 gives a page start of
    // 256, an in-page offset of 44, and an end of 512, or the pool length if that is smaller.
    page->m_pageStart = h.offset / CFiKey::kPageSize * CFiKey::kPageSize;
    page->m_offset = h.offset - page->m_pageStart;
    // The last page ends with the pool when the pool ends inside it.
    const uint32_t end = std::min(m_ssLength, (h.offset + h.size + CFiKey::kPageSize - 1) / CFiKey::kPageSize *
                                                  CFiKey::kPageSize);
    page->NewBuffToCopy(m_ssBuffer.data() + page->m_pageStart, static_cast<unsigned short>(end - page->m_pageStart));
    m_pages.push_back(std::move(page));
    return KIMG_OK;
}

long CFiPage::_updateKey(unsigned short id) {
    if (m_pages.empty()) return KIMG_OK;
    CFiKey* page = GetKeyPage(id);
    // A copy that reaches past the current pool is refused rather than read.
    if (page == nullptr || page->m_pageEnd > m_ssLength) return KIMG_FAILED;
    const uint32_t n = page->m_pageEnd - page->m_pageStart;
    std::memcpy(page->m_data.data(), m_ssBuffer.data() + page->m_pageStart, n);
    // A page starts on a multiple of the key length, so the key bytes line up with the pool's.
    POOL_XOR_SCRAMBLE(page->m_data.data(), m_encrypt, n);
    return KIMG_OK;
}
