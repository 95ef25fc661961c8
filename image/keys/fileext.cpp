/*
 * Gives the extension KXCommSplitpath splits off a path, each byte lower-cased with std::tolower.
 */
#include "image/keys/fileext.h"

#include <algorithm>
#include <cctype>

#include "basalt/xcomm.h"

std::string LowerExtension(std::string_view path) {
    std::string ext;
    KXCommSplitpath(path, nullptr, nullptr, nullptr, &ext);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}
