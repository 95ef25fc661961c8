// The boot records: parses of each record from a buffer, and packs of the buffer as records.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzzfolder.h"
#include "image/rawinfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CRawInfo info;
    unsigned int len = static_cast<unsigned int>(size);
    info.rawParseProtectInfo(data, len);
    info.rawParseRegisterInfo(data, len);
    info.rawParseRemapInfo(data, len);
    info.rawParseFlashmapInfo(data, len);
    info.rawPackProtectInfo(nullptr, data, len);
    info.rawPackRegisterInfo(nullptr, data, len);
    info.rawPackRemapInfo(nullptr, data, len);
    info.rawPackFlashmapInfo(nullptr, data, len);
    return 0;
}
