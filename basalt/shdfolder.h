#pragma once
// Paths in the program's working folder "temp".

#include <cstddef>
#include <string>
#include <string_view>

#include "basalt/export.h"

class BASALT_API CShdFolder {
public:
    // Room of a path buffer, terminator included.
    static constexpr size_t kMaxPath = 260;

    // <program folder>/temp joined with relative (backslashes become '/'), with the folders of the
    // result created so that a file can be made there. Empty when the folders cannot be made.
    static std::string KShd_GetTempFilePath(std::string_view relative);
    // The same into out (kMaxPath characters): 1 on success; 0, an empty out and an "ERROR: " line
    // on the debugger output when the path does not fit or its folders cannot be made.
    static int KShd_GetTempFilePath(const char* relative, char* out);

    // Creates the file (and its folders) if it does not exist, without cutting an existing one;
    // name resolves in the temp folder when inTemp is true, else it is used as it stands. The
    // file's full path, or empty when it could not be created.
    static std::string KShd_CreateFile(const std::string& name, bool inTemp);
};
