// Building, storing and sealing a whole 4 MiB flash image from its partition files (every partition
// but the second copies filled), against reading the same 4 MiB whole and writing it whole once.
// The store replaces its file through a temporary name that is synced before the rename, so the
// reference write is measured both that way and as a plain write. Prints the ratios of the medians.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/medianreporter.h"
#include "image/flash/lodflash.h"
#include "internal/crc.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"
#include "tools/samplefw/keyimagebuilder.h"

namespace {

constexpr int kRepetitions = 25;
constexpr double kGoal = 10.0;

struct PartFile {
    unsigned char type;
    const char* name;
    uint32_t size;
};
// Each partition nearly full with the default flash map.
constexpr PartFile kParts[] = {{LOAD_TYPE_TOP, "TOP", 250 * 1024}, {LOAD_TYPE_BT, "BT", 760 * 1024},
                               {LOAD_TYPE_DSP, "DSP", 380 * 1024}, {LOAD_TYPE_TUD, "TUD", 250 * 1024},
                               {LOAD_TYPE_BOOT, "BOOT", 60 * 1024}, {LOAD_TYPE_MBT, "MBT", 250 * 1024}};

std::string g_root;

std::string InRoot(const std::string& rel) { return plat::JoinPath(g_root, rel); }

// A partition file whose info trailer names its partition (a DSP image gets a sealed header).
std::vector<uint8_t> PartitionData(const PartFile& part) {
    std::vector<uint8_t> data(part.size);
    for (uint32_t i = 0; i < part.size; ++i) data[i] = static_cast<uint8_t>((i * 131 + part.size) >> 3);
    if (part.type == LOAD_TYPE_DSP) {
        KSYS_DSP_HEADER header{};
        header.version = 0x01020304;
        header.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&header), offsetof(KSYS_DSP_HEADER, crc16));
        std::memcpy(data.data(), &header, sizeof header);
        return data;
    }
    _VERSION_STR info{};
    std::strncpy(info.name, part.name, sizeof info.name - 1);
    std::strncpy(info.version, "1,2,3,4", sizeof info.version - 1);
    uint32_t at = part.size - 52;
    uint16_t tag = sizeof info;
    std::memcpy(data.data() + at, &info, sizeof info);
    std::memcpy(data.data() + part.size - 6, &at, sizeof at);
    std::memcpy(data.data() + part.size - 2, &tag, sizeof tag);
    return data;
}

void Prepare() {
    char dir[] = "/tmp/bench_image_flash_XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    g_root = dir;
    // Settings, working files and the signing-key store all stay in the benchmark's own folder.
    ::setenv("STATION_PROGRAM_DIR", dir, 1);
    ::setenv("STATION_KEYSTORE_DIR", dir, 1);
    plat::MakeDirs(InRoot("src"));
    keyimage::ImageSpec keys;
    keys.keys = keyimage::NamedKeys();
    keys.doubleMode = true;
    if (!keyimage::Write(InRoot("src/ECK.kfi"), keys)) std::abort();
    for (const PartFile& part : kParts) {
        std::vector<uint8_t> data = PartitionData(part);
        plat::WriteWholeFile(InRoot(std::string("src/") + part.name + ".bin"), data.data(), data.size());
    }
}

CLodFlash& Builder() {
    static CLodFlash lod;
    return lod;
}

void BuildStoreSeal(benchmark::State& state) {
    CLodFlash& lod = Builder();
    std::string out = InRoot("out/Firmware.nfi");
    plat::MakeParentDirs(out);
    for (auto _ : state) {
        long r = lod.Initial();
        for (const PartFile& part : kParts) {
            r |= lod.LoadFile(InRoot(std::string("src/") + part.name + ".bin").c_str(), part.type);
        }
        r |= lod.LoadFile(InRoot("src/ECK.kfi").c_str(), LOAD_TYPE_ECK);
        r |= lod.StoreFile(out.c_str());
        r |= lod.AddFileCRC(nullptr);
        if (r != 0) state.SkipWithError("build failed");
    }
}

template <bool kReplace>
void ReadAndWriteOnce(benchmark::State& state) {
    std::string in = InRoot("out/Firmware.nfi");
    std::string out = InRoot("out/copy.nfi");
    for (auto _ : state) {
        std::vector<uint8_t> image;
        bool ok = plat::ReadWholeFile(in, image);
        ok = ok && (kReplace ? plat::ReplaceFile(out, image.data(), image.size())
                             : plat::WriteWholeFile(out, image.data(), image.size()));
        if (!ok || image.size() != CLodFlash::kImageSize) state.SkipWithError("copy failed");
    }
}

BENCHMARK(BuildStoreSeal)->Name("image_flash/build_store_seal")->Repetitions(kRepetitions)->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndWriteOnce<true>)->Name("image_flash/read_replace_once")->Repetitions(kRepetitions)->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndWriteOnce<false>)->Name("image_flash/read_write_once")->Repetitions(kRepetitions)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare();
    benchmark::Initialize(&argc, argv);
    benchsupport::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto build = reporter.medians.find("image_flash/build_store_seal");
    auto replace = reporter.medians.find("image_flash/read_replace_once");
    auto plain = reporter.medians.find("image_flash/read_write_once");
    int rc = 1;
    auto end = reporter.medians.end();
    if (build != end && replace != end && plain != end && replace->second > 0 && plain->second > 0) {
        std::printf("whole-flash image: build, store and seal / read 4 MiB and replace it once = %.2f "
                    "(goal: at most %.0f)\n",
                    build->second / replace->second, kGoal);
        std::printf("whole-flash image: build, store and seal / read 4 MiB and write it once unsynced = %.2f\n",
                    build->second / plain->second);
        rc = 0;
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return rc;
}
