// EEPROM images from a buffer: the header with its descrambling and signature check, the key
// pool, and the parsed keys packed again into an EEPROM of the parsed geometry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/keys/imgeeprom.h"

namespace {

class FuzzEeprom : public CImgeepROM {
public:
    using CImgeepROM::PacketEEPROM;
    using CImgeepROM::ParseEEPROM;
    using CImgeepROM::ParseEEPROMHeader;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzEeprom* eeprom = new FuzzEeprom;  // one signer for the run
    std::vector<uint8_t> image(data, data + size);
    const auto length = static_cast<unsigned int>(image.size());
    std::vector<uint8_t> header = image;
    eeprom->ParseEEPROMHeader(header.data(), length);
    if (eeprom->ParseEEPROM(image.data(), length) != 0) return 0;
    // Repack into a buffer of exactly the EEPROM's size, so a write past it shows.
    std::vector<uint8_t> out(eeprom->GetEepromSize(), 0xFF);
    unsigned int room = static_cast<unsigned int>(out.size());
    eeprom->PacketEEPROM(out.data(), &room);
    eeprom->IsMustUpdate();
    return 0;
}
