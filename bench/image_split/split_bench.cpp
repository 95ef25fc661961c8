// Splitting a full 4 MiB whole-flash image into its files, boot configuration and report, against
// reading the same 4 MiB whole and writing it whole once (the way the library replaces a file).
// Prints the ratio of the medians.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/medianreporter.h"
#include "basalt/shdini.h"
#include "image/flash/lodflash.h"
#include "internal/crc.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"

namespace {

constexpr int kRepetitions = 25;
constexpr double kGoal = 5.0;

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
std::string ImagePath() { return InRoot("img/full.nfi"); }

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

// A protect record that asks for the random scramble of TOP, BT and DSP, so the split undoes it.
void WriteProtectFile() {
    KSYS_BOOT_PROTECT_INFO record;
    std::memset(&record, 0, sizeof record);
    record.magic = KSYS_BOOT_MAGIC;
    record.scrambleFlags = 0x70;
    record.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&record), offsetof(KSYS_BOOT_PROTECT_INFO, crc16));
    std::vector<uint8_t> file(4096, 0xFF);
    std::memcpy(file.data(), &record, sizeof record);
    std::string path = InRoot("temp/BootCfg/protect.bin");
    plat::MakeParentDirs(path);
    plat::WriteWholeFile(path, file.data(), file.size());
}

void Prepare() {
    char dir[] = "/tmp/bench_image_split_XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    g_root = dir;
    ::setenv("STATION_PROGRAM_DIR", dir, 1);
    WriteProtectFile();
    CLodFlash lod;
    for (const PartFile& part : kParts) {
        std::string path = InRoot(std::string("src/") + part.name + ".bin");
        std::vector<uint8_t> data = PartitionData(part);
        plat::MakeParentDirs(path);
        plat::WriteWholeFile(path, data.data(), data.size());
        if (lod.LoadFile(path.c_str(), part.type) != 0) std::abort();
    }
    char working[CRawInfo::kPathSize] = {};
    if (lod.GetFile(working) != 0 || lod.AddFileCRC(nullptr) != 0 || lod.WriteFileEncryptRandom(nullptr) != 0) {
        std::abort();
    }
    plat::MakeParentDirs(ImagePath());
    if (!plat::CopyFileOver(working, ImagePath())) std::abort();
}

CLodFlash& Splitter() {
    static CLodFlash lod;
    return lod;
}

void SplitFullImage(benchmark::State& state) {
    CLodFlash& lod = Splitter();
    std::string path = ImagePath();
    for (auto _ : state) {
        char out[CRawInfo::kPathSize] = {};
        if (lod.SplitPartFiles(path.data(), out) != 0) state.SkipWithError("split failed");
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(out, ec);
        state.ResumeTiming();
    }
}

void ReadAndWriteOnce(benchmark::State& state) {
    std::string out = InRoot("img/copy.nfi");
    for (auto _ : state) {
        std::vector<uint8_t> image;
        bool ok = plat::ReadWholeFile(ImagePath(), image) && plat::ReplaceFile(out, image.data(), image.size());
        if (!ok || image.size() != CLodFlash::kImageSize) state.SkipWithError("copy failed");
    }
}

BENCHMARK(SplitFullImage)->Name("image_split/split")->Repetitions(kRepetitions)->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndWriteOnce)->Name("image_split/read_write_once")->Repetitions(kRepetitions)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare();
    benchmark::Initialize(&argc, argv);
    benchsupport::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto split = reporter.medians.find("image_split/split");
    auto copy = reporter.medians.find("image_split/read_write_once");
    int rc = 1;
    if (split != reporter.medians.end() && copy != reporter.medians.end() && copy->second > 0) {
        std::printf("whole-flash image: split / read and write 4 MiB once = %.2f (goal: at most %.0f)\n",
                    split->second / copy->second, kGoal);
        rc = 0;
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return rc;
}
