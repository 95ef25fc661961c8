#pragma once
// A key image file with page copies around chosen SS keys, refreshed after a key changes.

#include <memory>
#include <vector>

#include "image/export.h"
#include "image/keys/fifile.h"
#include "image/keys/fikey.h"

class FIMBREL_API CFiPage : public CFiFile {
public:
    CFiPage();
    CFiPage(const CFiPage&) = delete;
    CFiPage& operator=(const CFiPage&) = delete;
    ~CFiPage();

    // Frees the SS buffer and every page copy (the DS buffer stays).
    void Release();
    // The first page copy of id, or null.
    CFiKey* GetKeyPage(unsigned short id);

protected:
    // Adds the page copy of SS key id; 0, or 1 when the key is absent or does not lie in the pool.
    long _findKey(unsigned short id);
    // Refreshes the page copy of id from the SS pool, in the form the file stores; 0 with no page
    // copies at all, 1 when none has id.
    long _updateKey(unsigned short id);
    void _deletePage() { m_pages.clear(); }

    std::vector<std::unique_ptr<CFiKey>> m_pages;
};
