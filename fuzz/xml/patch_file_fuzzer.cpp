// Key patch files: imported, every item read back, and the list written out again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/fuzzfolder.h"
#include "image/keys/updatepatch.h"

namespace {

// An item may be as large as its header says, up to 2 GiB of zeros, whatever the file's size;
// inputs that ask for more than this are left out so the run stays within its memory limit.
constexpr uint32_t kLargestItem = 1u << 20;

bool AsksForLargeItems(const uint8_t* data, size_t size) {
    if (size < 4) return false;
    uint16_t count;
    std::memcpy(&count, data, 2);
    for (size_t i = 0, at = 4; i < count && at + 11 <= size; ++i, at += 11) {
        uint32_t itemSize;
        std::memcpy(&itemSize, data + at + 2, 4);
        if (itemSize > kLargestItem) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (AsksForLargeItems(data, size)) return 0;
    const std::string path = fuzzsupport::WriteInput("fuzz.kpt", data, size);
    CUpdatePatch patch;
    if (!patch.Import(path.c_str())) return 0;
    for (unsigned short i = 0; i < patch.GetItemCount(); ++i) {
        const CKeyItem* item = patch.GetKeyItemPtr(i);
        // Exactly the item's room, so a copy past it shows.
        std::vector<unsigned char> out(size_t(item->GetSize()));
        patch.GetKeyItem(item->GetId(), item->GetSize(), out.data());
    }
    patch.Export(fuzzsupport::WriteInput("fuzz-out.kpt", nullptr, 0).c_str());
    return 0;
}
