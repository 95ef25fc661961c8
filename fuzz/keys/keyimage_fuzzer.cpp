// Key images from a file: the header with its pool descrambling, the SS and DS pools as the image
// loader parses them, 11-byte key headers, and the key image file with its named keys read,
// written and saved in place.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/keys/fiheader.h"
#include "image/keys/fipool.h"
#include "image/keys/fiwrite.h"
#include "image/keys/keyheader.h"
#include "image/keys/keyids.h"

namespace {

void ParseAsLoaderDoes(std::vector<uint8_t> image) {
    static CFiHeader* header = new CFiHeader;  // one signer for the run
    const auto length = static_cast<unsigned int>(image.size());
    if (header->ParseHeader(image.data(), length, true) != 0) return;
    CFiPool pool;
    pool.SetSSPoolAddr(header->GetSSPoolAddr());
    pool.SetSSMallocSize(header->GetPoolSizeEx(ECK_POOL_SS));
    pool.SetDSPoolAddr(header->GetDSPoolAddr());
    pool.SetDSMallocSize(header->GetDSPoolSize());
    pool.ParsePool(image.data(), length);
    for (const auto& key : pool.GetKeyList()) {
        unsigned int n = key->GetSize(), position = 0;
        std::vector<uint8_t> out(n);
        pool.GetKeyContextEx(key->GetId(), out.data(), &n, &position);
    }
}

void ParsePatchHeaders(const std::vector<uint8_t>& file) {
    uint32_t at = 4;
    for (int i = 0; i < 64; ++i) {
        CKeyMapObj key;
        if (ParseKeyHeaderEx(&key, &at, file.data(), static_cast<uint32_t>(file.size())) != 0) break;
    }
}

void EditKeyImage(const std::vector<uint8_t>& image) {
    const std::string path = "fuzz.kfi";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    CFiWrite keys;
    if (keys.Load(path.c_str()) != 0) return;
    // Buffers of exactly the room each reader is given, so a copy past it shows.
    std::vector<uint8_t> version(ECK_VERSION_BUFFER_SIZE), address(ECK_ADDRESS_SIZE), name(ECK_DEVICE_NAME_SIZE),
        record(ECK_USER_NAME_RECORD_SIZE), offset(ECK_CRYSTAL_OFFSET_SIZE), tx(ECK_TX_POWER_TABLE_SIZE),
        temperature(ECK_TEMPERATURE_SIZE_16), top(ECK_TOP_USER_CONFIG_SIZE), dac(ECK_DAC_OFFSET_SIZE),
        codec(ECK_CODEC_DEBUG_SIZE);
    unsigned int where[2];
    unsigned int form = 0;
    unsigned short n = ECK_DEVICE_NAME_SIZE;
    keys.GetVesion(version.data());
    keys.GetAddress(address.data(), where);
    keys.GetDeviceName(name.data(), &n, static_cast<unsigned int>(name.size()));
    n = ECK_USER_NAME_RECORD_SIZE;
    keys.GetUserChangedName(record.data(), &n, static_cast<unsigned int>(record.size()));
    keys.GetOffset(offset.data());
    keys.GetTxPowerTable(tx.data());
    keys.GetTemperature(temperature.data(), &form);
    keys.GetTopUserConfig(top.data());
    keys.GetDACOffset(dac.data());
    keys.GetCodecDebug(codec.data());
    keys.SetAddress(address.data());
    keys.SetDeviceName(name.data(), 3);
    keys.SetUserChangedName(record.data(), ECK_USER_NAME_RECORD_SIZE);
    keys.SetTxPowerTable(tx.data());
    keys.SetTemperature(temperature.data(), ECK_TEMPERATURE_SIZE_16);
    keys.SaveImage(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);
    ParseAsLoaderDoes(input);
    ParsePatchHeaders(input);
    EditKeyImage(input);
    return 0;
}
