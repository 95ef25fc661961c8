// UAM key files and key-pool images from a file: every header's key read and rewritten whole and
// in runs, the set saved, and the file parsed as a key-pool image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/keys/fiuam.h"
#include "image/keys/imgeeprom.h"
#include "image/keys/keyheader.h"

namespace {

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CImgeepROM* eeprom = new CImgeepROM;  // one signer for the run
    std::string path = "fuzz.kuam";
    if (!WriteFile(path, data, size)) return 0;
    CFiUAM keys;
    if (keys.Open(path.data()) == 0) {
        // The ids the headers name, and a few runs around them.
        for (uint32_t at = 4; at + kPatchHeaderSize <= size && at < 4 + 32 * kPatchHeaderSize; at += kPatchHeaderSize) {
            const _PATCH_HEADER_STU h = DecodePatchHeader(data + at);
            std::vector<uint8_t> out(64, 0);
            const auto n = static_cast<unsigned short>(h.size < 64 ? h.size : 64);
            keys.GetKey(h.id, out.data(), n);
            keys.GetKeys(h.id, out.data(), 8, 8, 1);
            keys.SetKey(h.id, out.data(), n);
            keys.SetKey(h.id, out.data(), 1);
        }
        std::string saved = "fuzz_saved.kuam";
        keys.Save(saved.data());
    }
    std::string kip = "fuzz.kip";
    if (WriteFile(kip, data, size)) eeprom->ParseIPFile(kip.c_str());
    return 0;
}
