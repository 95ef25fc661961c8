// Whole-flash images taken apart: records, partition table, file names and the boot area.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/support/fuzzfolder.h"
#include "image/flash/lodflash.h"
#include "platform/clock.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    // One output folder for every input.
    plat::SetLocalTimeSource([] { return plat::LocalTime{2024, 1, 12, 10, 30, 0, 0, 5}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CLodFlash lod;
    std::string path = fuzzsupport::WriteInput("split/image.nfi", data, size);
    char outDir[CRawInfo::kPathSize] = {};
    if (lod.SplitPartFiles(path.data(), outDir) == 0) {
        std::error_code ec;
        std::filesystem::remove_all(outDir, ec);
    }
    return 0;
}
