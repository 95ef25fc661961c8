// UAM key files and key-pool images from a file: every header's key read and rewritten whole and
// in runs, the set saved, and the file parsed as a key-pool image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzzfolder.h"
#include "image/keys/fiuam.h"
#include "image/keys/imgeeprom.h"
#include "image/keys/keyheader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CImgeepROM* eeprom = new CImgeepROM;  // one signer for the run
    std::string path = fuzzsupport::WriteInput("fuzz.kuam", data, size);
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
        keys.Save(nullptr);
        keys.Save(path.data());
    }
    eeprom->ParseIPFile(fuzzsupport::WriteInput("fuzz.kip", data, size).c_str());
    return 0;
}
