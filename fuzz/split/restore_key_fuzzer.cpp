// Restore-key files: a file that is accepted is sealed again unchanged and read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basalt/shdfolder.h"
#include "fuzz/support/fuzzfolder.h"
#include "image/flash/lodflash.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::PrepareFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CLodFlash lod;
    std::string path = fuzzsupport::WriteInput("ECK/key.bin", data, size);
    KSYS_RESTORE_KEY_INFO record;
    // Zeroed so that bytes the parse does not set hold known values for the memcmp below.
    std::memset(&record, 0, sizeof record);
    if (lod.ParseRestroeKey(reinterpret_cast<unsigned char*>(&record), path.c_str()) != 0) return 0;

    // Save gets a copy, so comparing that copy with record shows whether saving changed its input.
    KSYS_RESTORE_KEY_INFO sealed = record;
    std::string again = CShdFolder::KShd_GetTempFilePath("ECK/again.bin");
    // Once a file has parsed, saving and parsing again must succeed; abort turns any failure into
    // a crash the fuzzer reports.
    if (lod.SaveRestroeKey(reinterpret_cast<unsigned char*>(&sealed), again.c_str()) != 0) std::abort();
    KSYS_RESTORE_KEY_INFO back;
    if (lod.ParseRestroeKey(reinterpret_cast<unsigned char*>(&back), again.c_str()) != 0) std::abort();
    // These are whole-struct byte compares: against sealed for changes made by the save, and
    // against back for a file that reads back differently.
    if (std::memcmp(&record, &sealed, sizeof record) != 0 || std::memcmp(&record, &back, sizeof record) != 0) {
        std::abort();
    }
    return 0;
}
