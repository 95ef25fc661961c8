/*
 * Splits paths through the platform helper and formats version bytes as lists of digits.
 */
#include "basalt/xcomm.h"

#include "platform/pathutil.h"

void KXCommSplitpath(std::string_view path, std::string* drive, std::string* dir, std::string* name,
                     std::string* ext) {
    plat::PathParts parts = plat::SplitPath(path);
    if (drive != nullptr) *drive = parts.drive;
    if (dir != nullptr) *dir = parts.dir;
    if (name != nullptr) *name = parts.name;
    if (ext != nullptr) *ext = parts.ext;
}

std::string KXCommGetVersionEx(const uint8_t* bytes, unsigned count) {
    std::string text;
    if (bytes == nullptr) return text;
    for (unsigned i = 0; i < count; ++i) {
        if (i != 0) text += ',';
        // Each byte gives its tens and then its ones, so 255 gives "25,5"; a count of zero gives
        // empty text.
        text += std::to_string(bytes[i] / 10) + ',' + std::to_string(bytes[i] % 10);
    }
    return text;
}
