// Partitions read back from a device whose flash starts with the input: the tables are parsed,
// every partition they name is read, and each output stays a plain file in the "Read" folder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "basalt/shdfolder.h"
#include "engine/partitiontable.h"
#include "engine/protocol/ptlfile.h"
#include "fuzz/records/fuzzfolder.h"
#include "image/rawinfo.h"
#include "platform/bounds.h"

namespace {

// A device that only reads, and refuses what lies outside its flash as a real one does.
class FlashReader final : public vantric::PartitionDevice {
public:
    explicit FlashReader(const std::vector<uint8_t>& flash) : flash_(flash) {}
    int ReadToFile(uint32_t address, uint32_t length, const char* path, bool round) override {
        uint64_t n = round ? (uint64_t{length} + 1023) / 1024 * 1024 : length;
        if (!plat::Fits(address, n, flash_.size())) return 1;
        CPtlFile file;
        return file.WriteFlashFile(path, flash_.data() + address, static_cast<unsigned>(n));
    }
    int WriteFromFile(uint32_t, const char*) override { return 1; }
    int CopyOnDevice(uint32_t, uint32_t, uint32_t) override { return 1; }
    void Trace(unsigned short, const char*) override {}

private:
    const std::vector<uint8_t>& flash_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzrecords::PrepareFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CRawInfo info;
    static std::vector<uint8_t> flash(vantric::kFlashLayoutSize);
    std::fill(flash.begin(), flash.end(), 0xFF);
    std::copy(data, data + std::min(size, flash.size()), flash.begin());
    FlashReader device(flash);
    vantric::PartitionTable table(info, device);
    if (table.ReadGlobal() != 0) return 0;

    const std::filesystem::path folder = CShdFolder::KShd_GetTempFilePath("Read");
    for (unsigned char type = LOAD_TYPE_TOP; type <= LOAD_TYPE_MBT; ++type) {
        char out[CRawInfo::kPathSize] = {};
        if (table.ReadPartition(out, type) != 0) continue;
        if (std::filesystem::path(out).parent_path() != folder) std::abort();
        std::filesystem::remove(out);
    }
    return 0;
}
