// Writes a builder-made 4 MiB whole-flash image (load type 7, not whole) through the boot-loader
// engine to the in-process simulated device (real time, line pacing, a 2 ms turnaround and the
// flash's own erase and program times), and prints the time as a
// ratio to the job's physical floor: the larger of the raw line time of the bytes that must cross
// (10 bits a byte; pages left all 0xFF need not cross) and the flash work the device model spends
// on the image (4 KiB sector erase 45 ms, 64 KiB block erase 150 ms, 256-byte page program 0.7 ms).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devsim/linkeddevice.h"
#include "engine/vantric.h"
#include "image/fimbrel.h"
#include "platform/fileutil.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/imagedata.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tests/support/testfolder.h"
#include "tests/tolvane/devicefixture.h"

namespace {

constexpr uint32_t kFlashSize = 0x400000;
constexpr uint32_t kBodyStart = 0x10000;
constexpr uint32_t kBodyEnd = 0x3FE000;
constexpr uint32_t kHeadLength = 0x2000;
constexpr uint32_t kTurnaroundMicros = 2000;
constexpr uint32_t kPage = 256;
constexpr uint32_t kSector = 0x1000;
constexpr uint32_t kBlock = 0x10000;
const devsim::FlashTimings kTimings;
const double kSectorEraseSeconds = kTimings.sectorEraseMicros / 1e6;
const double kBlockEraseSeconds = kTimings.blockEraseMicros / 1e6;
const double kPageProgramSeconds = kTimings.pageProgramMicros / 1e6;
constexpr double kGoal = 1.10;

// A partition file of size bytes of random data (a DSP file keeps its sealed header).
std::vector<uint8_t> PartitionData(unsigned char type, uint32_t size, uint32_t seed) {
    std::vector<uint8_t> data = tolvanetest::Random(size, seed);
    if (type == LOAD_TYPE_DSP) {
        const uint8_t time[6] = {24, 1, 2, 3, 4, 5};
        std::vector<uint8_t> header = testsupport::DspFile(sizeof(KSYS_DSP_HEADER), 0x01020304, time);
        std::copy(header.begin(), header.end(), data.begin());
    }
    return data;
}

// The builder's image with every partition filled to fillPercent of its room; its path.
std::string BuildImage(unsigned fillPercent, const std::string& name) {
    CLodFlash lod;
    const KSYS_PARTITION_RAW* raw = lod.GetPartitionData()->raw;
    for (unsigned char type : {LOAD_TYPE_TOP, LOAD_TYPE_BT, LOAD_TYPE_DSP, LOAD_TYPE_TUD, LOAD_TYPE_BOOT, LOAD_TYPE_MBT}) {
        unsigned index = type <= LOAD_TYPE_DSP ? type : lod.CHECK_DSP_MBT(static_cast<unsigned char>(type + 3));
        uint32_t room = raw[index].capacity * 4096u;
        uint32_t size = room / 100 * fillPercent / 1024 * 1024;
        if (size == 0) continue;
        std::string path = testsupport::InTest("src/" + std::to_string(type) + ".bin");
        std::vector<uint8_t> data = PartitionData(type, size, type + fillPercent);
        plat::MakeParentDirs(path);
        plat::WriteWholeFile(path, data.data(), data.size());
        if (lod.LoadFile(path.c_str(), type) != 0) return "";
    }
    keyimage::ImageSpec keys;
    keys.keys = keyimage::NamedKeys();
    std::string eck = testsupport::InTest("src/keys.kfi");
    if (!keyimage::Write(eck, keys) || lod.LoadFile(eck.c_str(), LOAD_TYPE_ECK) != 0) return "";
    std::string out = testsupport::InTest("out/" + name);
    return lod.StoreFile(out.c_str()) == 0 ? out : "";
}

struct Floor {
    double line;
    double flash;
};

bool Erased(const uint8_t* p, uint32_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0xFF; });
}

// The erase steps the engine asks for over [address, address + length), each timed as whole
// 64 KiB blocks where it covers them and 4 KiB sectors elsewhere.
double EraseSeconds(uint32_t address, uint32_t length) {
    double seconds = 0;
    uint32_t end = address + length;
    while (address < end) {
        if (address % kBlock == 0 && end - address >= kBlock) {
            seconds += kBlockEraseSeconds;
            address += kBlock;
        } else {
            seconds += kSectorEraseSeconds;
            address += kSector;
        }
    }
    return seconds;
}

Floor FloorOf(const std::vector<uint8_t>& image, uint32_t baud) {
    uint64_t pages = 0;
    auto count = [&](uint32_t from, uint32_t to) {
        for (uint32_t at = from; at < to; at += kPage)
            if (!Erased(image.data() + at, kPage)) ++pages;
    };
    count(kBodyStart, kBodyEnd);
    count(0, kHeadLength);
    Floor f;
    f.line = static_cast<double>(pages * kPage) * 10 / baud;
    f.flash = EraseSeconds(kBodyStart, kBodyEnd - kBodyStart) + EraseSeconds(0, kHeadLength) +
              static_cast<double>(pages) * kPageProgramSeconds;
    return f;
}

int PrintText(char* text, unsigned short level, void*) {
    if (level == TRACE_LEVEL_ERROR) std::fprintf(stderr, "  %s\n", text);
    return 0;
}

// Seconds for WriteImage, or a negative number when it failed.
double Run(uint32_t baud, std::string path) {
    devsim::DeviceOptions options;
    options.pacing = true;
    options.turnaroundMicros = kTurnaroundMicros;
    options.flashSize = kFlashSize;
    options.flashTimings = kTimings;
    devsim::LinkedDevice sim(options);
    if (std::string why = sim.Start(); !why.empty()) {
        std::fprintf(stderr, "simulated device: %s\n", why.c_str());
        return -1;
    }
    CFBTEngine engine;
    engine.RegisterCallbackForInfo(PrintText, nullptr);
    double seconds = -1;
    if (engine.OpenPort(static_cast<int>(sim.ComNumber()), 115200) == 0 && engine.CheckConnect() == 0 &&
        engine.SwitchBaudrate(static_cast<int>(baud)) == 0) {
        const auto start = std::chrono::steady_clock::now();
        const int result = engine.WriteImage(path.data(), LOAD_TYPE_FLASH, false);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != 0) seconds = -1;
    }
    engine.ClosePort();
    sim.Stop();
    return seconds;
}

}  // namespace

int main() {
    testsupport::EnterFreshFolder("bench_fbtengine");
    struct Kind {
        const char* name;
        std::string path;
    };
    const Kind kinds[] = {
        {"random partition data", BuildImage(100, "random.nfi")},
        {"partitions 30% data, rest 0xFF", BuildImage(30, "sparse.nfi")},
    };
    std::printf("CFBTEngine::WriteImage, load type 7, 2 ms turnaround, ratio to the physical floor\n");
    bool failed = false;
    for (const Kind& kind : kinds) {
        std::vector<uint8_t> image;
        if (kind.path.empty() || !plat::ReadWholeFile(kind.path, image) || image.size() != kFlashSize) {
            std::printf("%-32s image could not be built\n", kind.name);
            failed = true;
            continue;
        }
        for (uint32_t baud : {921600u, 3000000u}) {
            const Floor floor = FloorOf(image, baud);
            const double limit = std::max(floor.line, floor.flash);
            const double seconds = Run(baud, kind.path);
            if (seconds < 0) {
                std::printf("%7u baud, %-32s FAILED\n", baud, kind.name);
                failed = true;
                continue;
            }
            const double ratio = seconds / limit;
            std::printf("%7u baud, %-32s %6.2f s, floor %6.2f s (line %6.2f s, flash %6.2f s), ratio %.3f "
                        "(goal at most %.2f: %s)\n",
                        baud, kind.name, seconds, limit, floor.line, floor.flash, ratio, kGoal,
                        ratio <= kGoal ? "met" : "missed");
        }
    }
    testsupport::LeaveFolder();
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
