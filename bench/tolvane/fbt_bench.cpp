// Erases, writes and checks the station's 4,128,768 bytes (0x10000 to 0x3FE000, then the first
// 8 KiB, as the whole-flash write does) through the boot-loader protocol object to the simulated
// device with line pacing, a 2 ms turnaround and the flash's own erase and program times, in real
// time on the in-memory link. Prints the time as a ratio to the job's physical floor: the larger
// of the raw line time of the bytes that must cross (10 bits a byte; 0xFF need not) and the
// flash's erase and program time for the image.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devsim/flashschedule.h"
#include "devsim/linkeddevice.h"
#include "engine/protocol/tolvane.h"
#include "internal/crc.h"

namespace {

constexpr uint32_t kFlashSize = 0x400000;
constexpr uint32_t kBodyStart = 0x10000;
constexpr uint32_t kBodyEnd = 0x3FE000;
constexpr uint32_t kHeadLength = 0x2000;
constexpr uint32_t kPartition = 0x40000;
constexpr uint32_t kTurnaroundMicros = 2000;

std::vector<uint8_t> RandomImage(uint32_t seed) {
    std::vector<uint8_t> image(kFlashSize);
    uint32_t x = seed;
    for (auto& b : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return image;
}

// Every partition (the head, then 256 KiB pieces of the body) is 30% data, then 0xFF to its end.
std::vector<uint8_t> MostlyErasedImage(uint32_t seed) {
    std::vector<uint8_t> image = RandomImage(seed);
    auto blank = [&](uint32_t from, uint32_t to) {
        const uint32_t data = (to - from) * 3 / 10;
        std::fill(image.begin() + from + data, image.begin() + to, 0xFF);
    };
    blank(0, kHeadLength);
    for (uint32_t at = kBodyStart; at < kBodyEnd; at += kPartition) blank(at, std::min(at + kPartition, kBodyEnd));
    return image;
}

// The erase steps the boot loader takes for [address, address + length).
template <typename Step>
bool EraseSteps(uint32_t address, uint32_t length, Step step) {
    while (length > 0) {
        const uint32_t room = address % 0x10000 != 0 ? 0x10000 - address % 0x10000 : 0x80000;
        const uint32_t n = std::min(length, room);
        if (!step(address, n)) return false;
        address += n;
        length -= n;
    }
    return true;
}

bool Erase(CPtlFbt& fbt, uint32_t address, uint32_t length) {
    return EraseSteps(address, length, [&](uint32_t a, uint32_t n) { return fbt.FBT_EraseFlash(a, n) == 0; });
}

struct Floor {
    double lineSeconds;
    double flashSeconds;
    double Seconds() const { return std::max(lineSeconds, flashSeconds); }
};

// The floor of writing [address, address + length) of image.
void AddFloor(Floor& floor, const std::vector<uint8_t>& image, uint32_t address, uint32_t length, uint32_t baud) {
    const devsim::FlashSchedule flash {devsim::FlashTimings {}};
    uint64_t micros = 0;
    EraseSteps(address, length, [&](uint32_t a, uint32_t n) {
        micros += flash.EraseMicros(a, n);
        return true;
    });
    micros += flash.ProgramMicros(address, image.data() + address, length);
    const auto bytes = std::count_if(image.begin() + address, image.begin() + address + length,
                                     [](uint8_t b) { return b != 0xFF; });
    floor.lineSeconds += static_cast<double>(bytes) * 10 / baud;
    floor.flashSeconds += static_cast<double>(micros) / 1e6;
}

bool Region(CPtlFbt& fbt, const std::vector<uint8_t>& image, uint32_t address, uint32_t length) {
    return Erase(fbt, address, length) && fbt.FBT_WriteFlash(address, image.data() + address, length) == 0 &&
           fbt.FBT_FlashCheck(address, length, CRC32_CALC(image.data() + address, length)) == 0;
}

int PrintText(char* text, unsigned short, void*) {
    std::fprintf(stderr, "  %s\n", text);
    return 0;
}

// Seconds for the whole job, or a negative number when it failed.
double Run(uint32_t baud, const std::vector<uint8_t>& image) {
    devsim::DeviceOptions options;
    options.pacing = true;
    options.turnaroundMicros = kTurnaroundMicros;
    options.flashSize = kFlashSize;
    devsim::LinkedDevice sim(options);
    if (std::string why = sim.Start(); !why.empty()) {
        std::fprintf(stderr, "simulated device: %s\n", why.c_str());
        return -1;
    }
    CPtlFbt fbt;
    fbt.RegisterCallbackForInfo(PrintText, nullptr);
    if (fbt.FBT_OpenPort(static_cast<int>(sim.ComNumber()), 115200) != 0 || fbt.FBT_CheckConnect() != 0 ||
        fbt.FBT_SwitchBaudrate(static_cast<int>(baud)) != 0)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Region(fbt, image, kBodyStart, kBodyEnd - kBodyStart) && Region(fbt, image, 0, kHeadLength);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fbt.FBT_ClosePort();
    sim.Stop();
    return ok ? seconds : -1;
}

}  // namespace

int main() {
    const uint64_t bytes = (kBodyEnd - kBodyStart) + kHeadLength;
    constexpr double kGoal = 1.10;
    struct Kind {
        const char* name;
        std::vector<uint8_t> image;
    };
    const Kind kinds[] = {
        {"random data", RandomImage(1)},
        {"30% data, 0xFF to each partition's end", MostlyErasedImage(2)},
    };
    std::printf("erase + write + check of %llu bytes, 2 ms turnaround, flash timings on; ratio to the floor,\n"
                "max(line time of the bytes that must cross, flash erase and program time)\n",
                static_cast<unsigned long long>(bytes));
    bool failed = false;
    for (uint32_t baud : {921600u, 3000000u}) {
        for (const Kind& kind : kinds) {
            Floor floor {0, 0};
            AddFloor(floor, kind.image, kBodyStart, kBodyEnd - kBodyStart, baud);
            AddFloor(floor, kind.image, 0, kHeadLength, baud);
            const double seconds = Run(baud, kind.image);
            if (seconds < 0) {
                std::printf("%7u baud, %-40s FAILED\n", baud, kind.name);
                failed = true;
                continue;
            }
            const double ratio = seconds / floor.Seconds();
            std::printf("%7u baud, %-40s %7.2f s, floor %6.2f s (line %6.2f s, flash %6.2f s), ratio %.3f "
                        "(goal at most %.2f: %s)\n",
                        baud, kind.name, seconds, floor.Seconds(), floor.lineSeconds, floor.flashSeconds, ratio, kGoal,
                        ratio <= kGoal ? "met" : "missed");
        }
    }
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
