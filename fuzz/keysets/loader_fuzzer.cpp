// The image loader's kind detection on a file: the first byte picks the extension, the rest is
// the file. Detection may rename it; the parse of its kind and the key getters follow.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "basalt/shdfolder.h"
#include "fuzz/support/fuzzfolder.h"
#include "image/keys/fimbrelloader.h"
#include "platform/fileutil.h"

namespace {

const char* const kExtensions[] = {".kfi", ".kei", ".kip", ".nfi", ".KEI", ".bin"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A rename of the last input's file must not find its name taken.
    for (const char* ext : kExtensions) plat::RemoveFile(CShdFolder::KShd_GetTempFilePath((std::string("fuzz") + ext).c_str()));
    const std::string name = std::string("fuzz") + kExtensions[data[0] % std::size(kExtensions)];
    const std::string path = fuzzsupport::WriteInput(name.c_str(), data + 1, size - 1);
    static CFimbrel* loader = new CFimbrel;  // one signer for the run
    if (loader->LoadToParse(path.c_str()) != 0) return 0;
    std::vector<uint8_t> out(4096, 0);
    unsigned int length = 0;
    loader->GetDeviceName(out.data());
    loader->GetDeviceAddress(out.data());
    loader->GetCodecParam(out.data(), &length);
    unsigned char nameLength = 0;
    loader->GetDeviceNameEx(out.data(), &nameLength, true);
    length = 16;
    loader->GetTxPowerTable(out.data(), &length);
    unsigned short initLength = 0;
    loader->GetInitialParameter(out.data(), &initLength);
    loader->GetDeviceSize();
    loader->GetImageSize();
    return 0;
}
