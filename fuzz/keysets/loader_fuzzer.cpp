// The image loader's kind detection on a file: the first byte picks the extension, the rest is
// the file. Detection may rename it; the parse of its kind and the key getters follow.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "image/keys/fimbrelloader.h"

namespace {

const char* const kExtensions[] = {".kfi", ".kei", ".kip", ".nfi", ".KEI", ".bin"};

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    for (const char* ext : kExtensions) ::unlink((std::string("fuzz") + ext).c_str());
    const std::string path = std::string("fuzz") + kExtensions[data[0] % std::size(kExtensions)];
    if (!WriteFile(path, data + 1, size - 1)) return 0;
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
