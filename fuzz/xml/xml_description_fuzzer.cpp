// XML image descriptions converted into key images.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzzfolder.h"
#include "image/keys/xmlflash.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small descriptions: a large one takes long to parse and finds nothing new.
    if (size > 16384) return 0;
    const std::string xml = fuzzsupport::WriteInput("fuzz.xml", data, size);
    const std::string kfi = fuzzsupport::WriteInput("fuzz.kfi", nullptr, 0);
    CXmlFlash flash;
    flash.ConvertXmlToKfi(xml.c_str(), kfi.c_str());
    return 0;
}
