#pragma once
// Builds key images (".kfi") for tests and sample firmware from the image library's own pool and
// header classes: single or double mode, any keys, the named keys with recognisable content.

#include <cstdint>
#include <string>
#include <vector>

namespace keyimage {

struct KeySpec {
    uint16_t id;
    uint32_t kind;  // 0 SS, 1 SH, 2 DS, 3 DH
    std::vector<uint8_t> data;
};

struct ImageSpec {
    std::vector<KeySpec> keys;
    bool doubleMode = false;
    uint16_t encryption = 0;  // pool scrambler setting; 3 and above: plain
    uint16_t version = 1234;
    bool infoEx = true;       // a sealed global info ex block
};

// count bytes that differ from key to key: (seed * 7 + i) & 0xFF.
std::vector<uint8_t> Pattern(uint16_t seed, size_t count);
// The named keys: address, device name, version, temperature (form 16), user changed name (DS
// pool), codec debug, DAC offset, Tx power table, crystal offset and top user configuration.
std::vector<KeySpec> NamedKeys();
// The version key's content: version bytes 0x0C 0x22, id "1A2B3C4D", time "2026-12-16 04:30:00".
std::vector<uint8_t> VersionKey();
// The image's bytes; empty when the keys do not fit their pools.
std::vector<uint8_t> Build(const ImageSpec& spec);
// Built and written to path; false when it could not be built or written.
bool Write(const std::string& path, const ImageSpec& spec);

}  // namespace keyimage
