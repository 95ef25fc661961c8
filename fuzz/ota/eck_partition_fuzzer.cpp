// Key images as the ECK partition handler reads them: the header, the SS pool range, the version
// key and both SS copies converted in place.

#include <cstddef>
#include <cstdint>
#include <string>

#include "basalt/shdfolder.h"
#include "fuzz/support/fuzzfolder.h"
#include "image/rawinfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CRawInfo info;
    static const std::string packed = CShdFolder::KShd_GetTempFilePath("fuzz_eck_packed.kfi");
    std::string path = fuzzsupport::WriteInput("fuzz_eck.kfi", data, size);
    char out[60] = {};
    info.GetFileVersion(path.c_str(), LOAD_TYPE_ECK, out);
    info.GetECKFileInfo(path.c_str());
    info.rawECKPack(path.c_str(), packed.c_str());
    info.rawECKParse(path.c_str());
    return 0;
}
