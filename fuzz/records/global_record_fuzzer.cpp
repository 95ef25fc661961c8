// The global partition record: both stored copies of an image's first sectors, and the texts of
// whatever entries they hold.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzzfolder.h"
#include "image/rawinfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CRawInfo info;
    info.rawParseGlobalPartitionEx(data, static_cast<unsigned int>(size));
    char text[64];
    info.GetFirmwareInfo()->getProjectVersion(text, true);
    info.GetFirmwareInfo()->getModifyTime(text);
    for (const KSYS_PARTITION_RAW& raw : info.GetPartitionData()->raw) {
        for (unsigned char kind = 0; kind < 4; ++kind) raw.getAllVersion(text, kind & 1, kind);
    }
    return 0;
}
