// Partition files: the info trailer, the DSP header and the version-record file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzzfolder.h"
#include "image/rawinfo.h"
#include "image/records/rawversion.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CRawInfo info;
    std::string path = fuzzsupport::WriteInput("fuzz_part.bin", data, size);
    // The first byte picks the partition, so every expected name is tried.
    unsigned char index = size > 0 ? static_cast<unsigned char>(data[0] % KSYS_PARTITION_COUNT) : 0;
    info.GetFileInfo(path.c_str(), index);
    info.GetDSPFileInfo(path.c_str());
    CRawVersion version;
    version.LoadFile(path.c_str());
    return 0;
}
