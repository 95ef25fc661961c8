#include "fuzz/support/fuzzfolder.h"

#include "basalt/shdfolder.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"
#include "platform/programdir.h"

namespace fuzzsupport {

void PrepareFolders() {
    // A plain file where the log folder would go: every trace line fails at once instead of
    // appending to a log that grows with each input.
    std::string logFolder = plat::ProgramSubDir("error");
    plat::MakeParentDirs(logFolder);
    if (!plat::DirExists(logFolder)) plat::WriteWholeFile(logFolder, "", 0);
}

std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
    std::string path = CShdFolder::KShd_GetTempFilePath(name);
    plat::WriteWholeFile(path, data, size);
    return path;
}

}  // namespace fuzzsupport
