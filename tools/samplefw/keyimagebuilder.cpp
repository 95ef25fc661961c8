/*
 * Builds key images by filling the image library's CFiPool with keys and packing its pools into a
 * 0xFF-filled buffer. CFiHeader then packs the global partition into the same buffer, optionally
 * followed by a sealed global info ex block. In double mode the SS pool is copied again past the
 * main pool's end. Pattern, VersionKey and NamedKeys supply recognisable key content, and Write
 * saves the built bytes.
 */
#include "tools/samplefw/keyimagebuilder.h"

#include <cstring>
#include <memory>

#include "image/fimbrel.h"
#include "internal/crc.h"
#include "platform/fileutil.h"

namespace keyimage {

namespace {

// A sealed global info ex with zero pool sizes.
void WriteInfoEx(uint8_t* image) {
    _tagECKGlobalInfoEx ex{};
    ex.check = 0x5A;
    ex.check_not = static_cast<uint8_t>(~ex.check);
    ex.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&ex), 230);
    std::memcpy(image + CFiHeader::kInfoExOffset, &ex, sizeof ex);
}

}  // namespace

std::vector<uint8_t> Pattern(uint16_t seed, size_t count) {
    std::vector<uint8_t> d(count);
    // The sum is cut to its low byte: seed 3 gives 21, 22, and so on, and at i = 240 the value 261
    // wraps to 5.
    for (size_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(seed * 7 + i);
    return d;
}

std::vector<uint8_t> VersionKey() {
    const std::string text = std::string("\x0C\x22") + "1A2B3C4D2026-12-16 04:30:00";
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<KeySpec> NamedKeys() {
    std::vector<uint8_t> name(ECK_DEVICE_NAME_SIZE, 0);
    // Names are copied into zero-filled records of the field's full size, so the rest of each
    // record stays zero.
    std::memcpy(name.data(), "Station Sample", 14);
    std::vector<uint8_t> userName(ECK_USER_NAME_RECORD_SIZE, 0);
    std::memcpy(userName.data(), "Sample User", 11);
    return {
        {ECK_KEY_ADDRESS, ECK_KEY_KIND_SS, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
        {ECK_KEY_DEVICE_NAME, ECK_KEY_KIND_SS, name},
        {ECK_KEY_VERSION, ECK_KEY_KIND_SS, VersionKey()},
        {ECK_KEY_TEMPERATURE, ECK_KEY_KIND_SS, Pattern(ECK_KEY_TEMPERATURE, ECK_TEMPERATURE_SIZE_16)},
        {ECK_KEY_USER_CHANGED_NAME, ECK_KEY_KIND_DS, userName},
        {ECK_KEY_CODEC_DEBUG, ECK_KEY_KIND_SS, Pattern(ECK_KEY_CODEC_DEBUG, ECK_CODEC_DEBUG_SIZE)},
        {ECK_KEY_DAC_OFFSET, ECK_KEY_KIND_SS, Pattern(ECK_KEY_DAC_OFFSET, ECK_DAC_OFFSET_SIZE)},
        {ECK_KEY_TX_POWER_TABLE, ECK_KEY_KIND_SS, Pattern(ECK_KEY_TX_POWER_TABLE, ECK_TX_POWER_TABLE_SIZE)},
        {ECK_KEY_CRYSTAL_OFFSET, ECK_KEY_KIND_SS, {0x10, 0x20, 0x30, 0x40}},
        {ECK_KEY_TOP_USER_CONFIG, ECK_KEY_KIND_SS, Pattern(ECK_KEY_TOP_USER_CONFIG, ECK_TOP_USER_CONFIG_SIZE)},
    };
}

std::vector<uint8_t> Build(const ImageSpec& spec) {
    CFiPool pool;
    for (const KeySpec& k : spec.keys)
        pool.GetKeyList().push_back(
            std::make_unique<CKeyMapObj>(k.id, k.kind, k.data.data(), static_cast<uint32_t>(k.data.size())));
    pool.InitPool();
    pool.SetEncrypt(spec.encryption);

    const uint32_t mainEnd = pool.GetMainPoolEndAddr();
    const uint32_t ssAddr = pool.GetSSPoolAddr();
    const uint32_t ssSize = pool.GetSSMallocSize();
    const uint32_t backup = spec.doubleMode ? mainEnd : 0;
    // Double mode appends a backup of the SS pool at mainEnd. With mainEnd 0x2000, ssAddr 0x100
    // and ssSize 0x400, the image is 0x2500 bytes, and bytes 0x100-0x4FF are copied to
    // 0x2100-0x24FF.
    const uint32_t size = spec.doubleMode ? backup + ssAddr + ssSize : mainEnd;
    std::vector<uint8_t> image(size, 0xFF);
    unsigned int length = 0;
    // A non-zero result from PacketPool gives an empty image, which Write treats as failure.
    if (pool.PacketPool(image.data(), &length, size) != 0) return {};
    if (spec.doubleMode) std::memcpy(image.data() + backup + ssAddr, image.data() + ssAddr, ssSize);

    CFiHeader header;
    _tagECKGlobalInfo* g = header.GetGlobalPartition();
    g->magic_num = 0x5AA5A55A;
    g->total_size = 4096;
    g->sector_size = 4;
    g->page_size = 1;
    g->main_addr = 0;
    g->backup_addr = backup;
    g->ss_addr = ssAddr;
    g->sh_addr = pool.GetSHPoolAddr();
    g->ds_addr = pool.GetDSPoolAddr();
    g->dh_addr = pool.GetDHPoolAddr();
    // Counts the whole 4096-byte sectors of the DH pool's allocation: 10000 bytes give 2.
    g->sector_num = static_cast<uint16_t>(pool.GetDHMallocSize() / 4096);
    g->version = spec.version;
    g->encryption = spec.encryption;
    unsigned int headerLength = 0;
    // Packed at the image's start after the pools are in place; the info ex block, at
    // kInfoExOffset, is written last.
    header.PacketHeader(image.data(), &headerLength);
    if (spec.infoEx) WriteInfoEx(image.data());
    return image;
}

bool Write(const std::string& path, const ImageSpec& spec) {
    const std::vector<uint8_t> image = Build(spec);
    // The file is written only when Build produced bytes.
    return !image.empty() && plat::WriteWholeFile(path, image.data(), image.size());
}

}  // namespace keyimage
