// CRC32_CALC against zlib's crc32 (another polynomial, same table-driven job) over one 4 MiB
// whole-flash image. Prints the ratio of the medians: our throughput over zlib's.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/support/medianreporter.h"
#include "internal/crc.h"

namespace {

// 4 << 20 is 4,194,304 bytes, the size of the whole-flash image.
constexpr size_t kImageSize = 4u << 20;
constexpr int kRepetitions = 25;
// The printed goal: our throughput is at least 0.9 times zlib's.
constexpr double kGoal = 0.9;

const std::vector<uint8_t>& Image() {
    // Built once and shared by both benchmarks, so both hash identical bytes; the fixed seed keeps
    // the data the same across runs.
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> v(kImageSize);
        std::mt19937 rng(42);
        for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
        return v;
    }();
    return image;
}

void Ours(benchmark::State& state) {
    const auto& image = Image();
    // DoNotOptimize keeps each result live so the hash cannot be dropped.
    for (auto _ : state) benchmark::DoNotOptimize(CRC32_CALC(image.data(), static_cast<uint32_t>(image.size())));
    // The bytes per iteration let the library report throughput as well as time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}

void Zlib(benchmark::State& state) {
    const auto& image = Image();
    // Zero is zlib's starting value for a fresh CRC.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, image.data(), static_cast<uInt>(image.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}

BENCHMARK(Ours)->Name("crc32/CRC32_CALC")->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);
BENCHMARK(Zlib)->Name("crc32/zlib")->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Throughput ratio: the inverse of the times' ratio.
    std::optional<double> ratio = reporter.Ratio("crc32/zlib", "crc32/CRC32_CALC");
    // Without both medians there is nothing to compare, so the run fails with 1.
    if (!ratio) return 1;
    std::printf("crc32 over 4 MiB: CRC32_CALC throughput / zlib crc32 throughput = %.2f (goal: at least %.1f)\n",
                *ratio, kGoal);
    benchmark::Shutdown();
    return 0;
}
