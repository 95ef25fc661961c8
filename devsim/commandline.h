#pragma once
// The devsim program's command line.

#include <string>
#include <vector>

#include "devsim/deviceoptions.h"
#include "devsim/export.h"

namespace devsim {

struct CommandLine {
    DeviceOptions options;
    bool help = false;
    bool printLog = false;     // the operation log goes to standard output at the end
    std::string dumpFile;      // the flash is written there at the end
    std::string error;         // empty when the line was understood
};

DEVSIM_API CommandLine ParseCommandLine(const std::vector<std::string>& args);
DEVSIM_API std::string Usage();

}  // namespace devsim
