// The boot configuration file: split into the record files of the working folder.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/support/fuzzfolder.h"
#include "image/rawinfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CRawInfo info;
    std::string path = fuzzsupport::WriteInput("fuzz_bootcfg.bin", data, size);
    char buffer[CRawBootCfg::kPathSize] = {};
    std::strncpy(buffer, path.c_str(), sizeof buffer - 1);
    info.rawBootParse(buffer);
    return 0;
}
