// OTA update packages: header, entries and parts unpacked into a folder.

#include <cstddef>
#include <cstdint>
#include <string>

#include "basalt/shdfolder.h"
#include "fuzz/support/fuzzfolder.h"
#include "image/flash/rawota.h"
#include "platform/fileutil.h"

namespace {

// Set once in LLVMFuzzerInitialize, which also creates the folder; every input unpacks into this
// same folder.
std::string g_outDir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    g_outDir = CShdFolder::KShd_GetTempFilePath("ota_out");
    plat::MakeDirs(g_outDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One parser serves the whole run, so any state it keeps carries from one input to the next.
    static CRawOta ota;
    std::string path = fuzzsupport::WriteInput("fuzz_ota.bin", data, size);
    ota.rawOtaParse(path.c_str(), g_outDir.c_str());
    return 0;
}
