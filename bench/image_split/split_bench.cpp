// Splitting a full 4 MiB whole-flash image into its files, boot configuration and report, against
// reading the same 4 MiB whole and writing it whole once (the way the library replaces a file).
// Prints the ratio of the medians.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/fullimage.h"
#include "bench/support/medianreporter.h"
#include "image/flash/lodflash.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"

namespace {

// Each benchmark runs 25 one-iteration repetitions, and the reporter compares their medians.
constexpr int kRepetitions = 25;
// The printed goal: the split takes at most five times as long as one read and write.
constexpr double kGoal = 5.0;

using namespace benchsupport;
std::string ImagePath() { return InProgramFolder("img/full.nfi"); }

// A protect record that asks for the random scramble of TOP, BT and DSP, so the split undoes it.
void WriteProtectFile() {
    std::string path = InProgramFolder("temp/BootCfg/protect.bin");
    plat::MakeParentDirs(path);
    std::vector<uint8_t> file = testsupport::ProtectFile(testsupport::ProtectRecord(0x70, ""));
    plat::WriteWholeFile(path, file.data(), file.size());
}

void Prepare() {
    EnterProgramFolder("image_split");
    WriteProtectFile();
    CLodFlash lod;
    // Each partition file is written to src and loaded under its type; any failure aborts, since
    // the timings need a full image.
    for (const PartFile& part : kParts) {
        std::string path = InProgramFolder(std::string("src/") + part.name + ".bin");
        std::vector<uint8_t> data = PartitionData(part);
        plat::MakeParentDirs(path);
        plat::WriteWholeFile(path, data.data(), data.size());
        if (lod.LoadFile(path.c_str(), part.type) != 0) std::abort();
    }
    // working receives a file path; the CRC and scramble calls run before that file is copied to
    // ImagePath.
    char working[CRawInfo::kPathSize] = {};
    if (lod.GetFile(working) != 0 || lod.AddFileCRC(nullptr) != 0 || lod.WriteFileEncryptRandom(nullptr) != 0) {
        std::abort();
    }
    plat::MakeParentDirs(ImagePath());
    if (!plat::CopyFileOver(working, ImagePath())) std::abort();
}

CLodFlash& Splitter() {
    // Built on the first call, before the timed loop begins, and reused by every repetition.
    static CLodFlash lod;
    return lod;
}

void SplitFullImage(benchmark::State& state) {
    CLodFlash& lod = Splitter();
    std::string path = ImagePath();
    for (auto _ : state) {
        // The split names its output folder in out; removing that folder with timing paused keeps
        // the deletion out of the measure and starts each repetition clean.
        char out[CRawInfo::kPathSize] = {};
        if (lod.SplitPartFiles(path.data(), out) != 0) state.SkipWithError("split failed");
        state.PauseTiming();
        std::error_code ec;
        // The error_code form does not throw; a failed removal is ignored.
        std::filesystem::remove_all(out, ec);
        state.ResumeTiming();
    }
}

void ReadAndWriteOnce(benchmark::State& state) {
    std::string out = InProgramFolder("img/copy.nfi");
    for (auto _ : state) {
        std::vector<uint8_t> image;
        // The read is timed too, so the reference is one full read plus one full write.
        bool ok = plat::ReadWholeFile(ImagePath(), image) && plat::ReplaceFile(out, image.data(), image.size());
        // A size other than kImageSize also marks the run as failed.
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
    // The split median over the copy median; above 5 the goal is missed.
    std::optional<double> ratio = reporter.Ratio("image_split/split", "image_split/read_write_once");
    if (ratio) {
        std::printf("whole-flash image: split / read and write 4 MiB once = %.2f (goal: at most %.0f)\n", *ratio,
                    kGoal);
    }
    // Exits with 1 when a median is missing, but still shuts down and leaves the folder first.
    int rc = ratio ? 0 : 1;
    benchmark::Shutdown();
    LeaveProgramFolder();
    return rc;
}
