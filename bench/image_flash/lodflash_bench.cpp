// Building, storing and sealing a whole 4 MiB flash image from its partition files (every partition
// but the second copies filled), against reading the same 4 MiB whole and writing it whole once.
// The store replaces its file through a temporary name that is synced before the rename, so the
// reference write is measured both that way and as a plain write. Prints the ratios of the medians.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/fullimage.h"
#include "bench/support/medianreporter.h"
#include "image/flash/lodflash.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"
#include "tools/samplefw/keyimagebuilder.h"

namespace {

constexpr int kRepetitions = 25;
constexpr double kGoal = 10.0;

using namespace benchsupport;

void Prepare() {
    // Settings, working files and the signing-key store all stay in the benchmark's own folder.
    EnterProgramFolder("image_flash");
    plat::MakeDirs(InProgramFolder("src"));
    keyimage::ImageSpec keys;
    keys.keys = keyimage::NamedKeys();
    keys.doubleMode = true;
    if (!keyimage::Write(InProgramFolder("src/ECK.kfi"), keys)) std::abort();
    for (const PartFile& part : kParts) {
        std::vector<uint8_t> data = PartitionData(part);
        plat::WriteWholeFile(InProgramFolder(std::string("src/") + part.name + ".bin"), data.data(), data.size());
    }
}

CLodFlash& Builder() {
    static CLodFlash lod;
    return lod;
}

void BuildStoreSeal(benchmark::State& state) {
    CLodFlash& lod = Builder();
    std::string out = InProgramFolder("out/Firmware.nfi");
    plat::MakeParentDirs(out);
    for (auto _ : state) {
        long r = lod.Initial();
        for (const PartFile& part : kParts) {
            r |= lod.LoadFile(InProgramFolder(std::string("src/") + part.name + ".bin").c_str(), part.type);
        }
        r |= lod.LoadFile(InProgramFolder("src/ECK.kfi").c_str(), LOAD_TYPE_ECK);
        r |= lod.StoreFile(out.c_str());
        r |= lod.AddFileCRC(nullptr);
        if (r != 0) state.SkipWithError("build failed");
    }
}

template <bool kReplace>
void ReadAndWriteOnce(benchmark::State& state) {
    std::string in = InProgramFolder("out/Firmware.nfi");
    std::string out = InProgramFolder("out/copy.nfi");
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
    std::optional<double> replaced = reporter.Ratio("image_flash/build_store_seal", "image_flash/read_replace_once");
    std::optional<double> plain = reporter.Ratio("image_flash/build_store_seal", "image_flash/read_write_once");
    int rc = 1;
    if (replaced && plain) {
        std::printf("whole-flash image: build, store and seal / read 4 MiB and replace it once = %.2f "
                    "(goal: at most %.0f)\n",
                    *replaced, kGoal);
        std::printf("whole-flash image: build, store and seal / read 4 MiB and write it once unsynced = %.2f\n",
                    *plain);
        rc = 0;
    }
    benchmark::Shutdown();
    LeaveProgramFolder();
    return rc;
}
