#pragma once
// The partition files of a full 4 MiB whole-flash image, made with the tests' image data builder,
// and the benchmark's own program folder.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/flash/lodflash.h"
#include "platform/pathutil.h"
#include "tests/support/imagedata.h"

namespace benchsupport {

struct PartFile {
    unsigned char type;
    const char* name;
    uint32_t size;
};
// Each partition nearly full with the default flash map.
inline constexpr PartFile kParts[] = {{LOAD_TYPE_TOP, "TOP", 250 * 1024}, {LOAD_TYPE_BT, "BT", 760 * 1024},
                                      {LOAD_TYPE_DSP, "DSP", 380 * 1024}, {LOAD_TYPE_TUD, "TUD", 250 * 1024},
                                      {LOAD_TYPE_BOOT, "BOOT", 60 * 1024}, {LOAD_TYPE_MBT, "MBT", 250 * 1024}};

// A partition file whose info trailer names its partition (a DSP image gets a sealed header).
inline std::vector<uint8_t> PartitionData(const PartFile& part) {
    std::vector<uint8_t> data(part.size);
    for (uint32_t i = 0; i < part.size; ++i) data[i] = static_cast<uint8_t>((i * 131 + part.size) >> 3);
    if (part.type == LOAD_TYPE_DSP) {
        const uint8_t time[6] = {};
        testsupport::SealDspHeader(data, 0x01020304, time);
    } else {
        testsupport::SealTrailer(data, {part.name, "1,2,3,4", "", ""});
    }
    return data;
}

// The benchmark's own folder: the program folder and the key store.
inline std::string& ProgramFolder() {
    static std::string folder;
    return folder;
}

inline std::string InProgramFolder(const std::string& rel) { return plat::JoinPath(ProgramFolder(), rel); }

// Makes a fresh folder named after tag below /tmp the program folder and the key store.
inline void EnterProgramFolder(const char* tag) {
    std::string dir = std::string("/tmp/bench_") + tag + "_XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    ::setenv("STATION_PROGRAM_DIR", dir.c_str(), 1);
    ::setenv("STATION_KEYSTORE_DIR", dir.c_str(), 1);
    ProgramFolder() = dir;
}

// Removes the folder and all it holds.
inline void LeaveProgramFolder() {
    std::error_code ec;
    std::filesystem::remove_all(ProgramFolder(), ec);
}

}  // namespace benchsupport
