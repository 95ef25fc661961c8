// Erases, writes and checks the station's 4,128,768 bytes (0x10000 to 0x3FE000, then the first
// 8 KiB) through the boot-loader protocol object to the simulated device with line pacing, and
// prints the time as a ratio to the raw line time of the bytes written (10 bits a byte).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devsim/devicesimulator.h"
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

// Erases [address, address + length) in the steps the boot loader takes.
bool Erase(CPtlFbt& fbt, uint32_t address, uint32_t length) {
    while (length > 0) {
        const uint32_t room = address % 0x10000 != 0 ? 0x10000 - address % 0x10000 : 0x80000;
        const uint32_t step = std::min(length, room);
        if (fbt.FBT_EraseFlash(address, step) != 0) return false;
        address += step;
        length -= step;
    }
    return true;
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
    devsim::DeviceSimulator sim(options);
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
    struct Kind {
        const char* name;
        std::vector<uint8_t> image;
        double goal;
        bool below;  // the goal is "below" rather than "at most"
    };
    const Kind kinds[] = {
        {"random data", RandomImage(1), 1.10, false},
        {"30% data, 0xFF to each partition's end", MostlyErasedImage(2), 0.5, true},
    };
    std::printf("erase + write + check of %llu bytes, 2 ms turnaround, ratio to the raw line time\n",
                static_cast<unsigned long long>(bytes));
    bool failed = false;
    for (uint32_t baud : {921600u, 3000000u}) {
        const double line = static_cast<double>(bytes) * 10 / baud;
        for (const Kind& kind : kinds) {
            const double seconds = Run(baud, kind.image);
            if (seconds < 0) {
                std::printf("%7u baud, %-40s FAILED\n", baud, kind.name);
                failed = true;
                continue;
            }
            const double ratio = seconds / line;
            const bool met = kind.below ? ratio < kind.goal : ratio <= kind.goal;
            std::printf("%7u baud, %-40s %7.2f s, line %6.2f s, ratio %.3f (goal %s %.2f: %s)\n", baud, kind.name,
                        seconds, line, ratio, kind.below ? "below" : "at most", kind.goal, met ? "met" : "missed");
        }
    }
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
