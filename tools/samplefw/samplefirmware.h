#pragma once
// A sample firmware set in a program folder, made with the image library: partition files with
// info trailers for every slot, a boot configuration with a flash map, a key image with the named
// keys, the Config files and src/filelist.ini. The station opens the folder as it is.

#include <cstdint>
#include <string>

namespace samplefw {

// Partition indexes 0-9; the backups take their primaries' sizes. 3968 KiB with the 64 KiB in
// front, so every partition lies below the restore-key area.
inline constexpr uint16_t kFlashMapKiB[10] = {256, 768, 384, 512, 256, 768, 384, 256, 64, 256};

// The file of each slot of [option_image_path] (TOP BT DSP ECK TUD BOOT MBT NFI CFG) in "src";
// NFI names none, so the station builds into its own working image.
inline constexpr const char* kSlotKeys[9] = {"TOP", "BT", "DSP", "ECK", "TUD", "BOOT", "MBT", "NFI", "CFG"};
inline constexpr const char* kSourceFiles[9] = {"top.bin", "bt.bin",  "dsp.bin", "eck.kfi",    "tud.bin",
                                                "boot.bin", "mbt.bin", "",        "bootcfg.bin"};

// Byte sizes of the partition files of slots TOP, BT, DSP, TUD, BOOT and MBT (none a whole number
// of sectors, so the padding is exercised).
struct SampleSizes {
    uint32_t top = 24000;
    uint32_t bt = 98000;
    uint32_t dsp = 50000;
    uint32_t tud = 9000;
    uint32_t boot = 8500;
    uint32_t mbt = 17000;
};

// The data byte at offset i of the partition file of slot (never 0xFF, so no byte is skipped as
// erased flash); the info trailer or DSP header overlays it.
uint8_t SampleByte(int slot, uint32_t i);

// Writes the set into the program folder dir (created when missing): src/ with the firmware files
// and filelist.ini, Config/Quillon.ini, Config/filelist.ini (the imported form, absolute paths),
// Config/flashMap.ini, and empty temp/ and Report/. The boot records are packed in dir's own
// working folder, which is emptied again. "" on success, else what failed.
std::string WriteSampleFirmware(const std::string& dir, const SampleSizes& sizes = {});

}  // namespace samplefw
