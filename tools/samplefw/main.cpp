// quillon-samplefw: writes the sample firmware set into a program folder.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/samplefw/samplefirmware.h"

// Exit status 2 for a wrong argument count, --help or an empty folder name, 1 when writing fails
// (with its message on stderr), 0 on success.
int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: quillon-samplefw <program folder>\n");
        return 2;
    }
    const std::string error = samplefw::WriteSampleFirmware(argv[1]);
    if (!error.empty()) {
        std::fprintf(stderr, "quillon-samplefw: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
