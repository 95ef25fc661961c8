/*
 * Reads and writes the keys of one settings file whose path is fixed by SetFileName. Until
 * SetFileName is called, path_ is empty, reads give the default and writes fail. The typed readers
 * fetch text through GetString, trim it and parse it, and the overloads without a section pass
 * kDefaultSection.
 */
#include "basalt/shdini.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/ini.h"
#include "platform/pathutil.h"
#include "platform/programdir.h"

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

CShdIni::CShdIni() = default;
CShdIni::~CShdIni() = default;

void CShdIni::SetFileName(const std::string& name) {
    // Either slash counts as a folder part; only a bare name is placed in the Config folder.
    if (name.find_first_of("/\\") == std::string::npos)
        path_ = plat::JoinPath(plat::ProgramSubDir("Config"), name);
    else
        path_ = plat::NativeSeparators(name);
}

const std::string& CShdIni::GetFileName() const { return path_; }

std::string CShdIni::GetString(const std::string& key, const std::string& def) const {
    return GetString(kDefaultSection, key, def);
}

std::string CShdIni::GetString(const std::string& section, const std::string& key, const std::string& def) const {
    if (path_.empty()) return def;
    return plat::IniGetString(path_, section, key, def);
}

unsigned CShdIni::GetUInt(const std::string& key, unsigned def, int base) const {
    return GetUInt(kDefaultSection, key, def, base);
}

unsigned CShdIni::GetUInt(const std::string& section, const std::string& key, unsigned def, int base) const {
    std::string text(Trim(GetString(section, key, "")));
    // A leading '-' is refused because strtoull would accept it and negate the value; bases
    // outside 0 and 2 to 36 are ones strtoull rejects.
    if (text.empty() || text[0] == '-' || base < 0 || base == 1 || base > 36) return def;
    // Cleared first so that an ERANGE seen afterwards comes from this call.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, base);
    // Text after the digits is ignored, so "12ab" gives 12; "4294967296" needs more than 32 bits
    // and gives def.
    if (end == text.c_str() || errno == ERANGE || value > 0xFFFFFFFFull) return def;
    return static_cast<unsigned>(value);
}

bool CShdIni::GetBool(const std::string& key, bool def) const { return GetBool(kDefaultSection, key, def); }

bool CShdIni::GetBool(const std::string& section, const std::string& key, bool def) const {
    std::string value = GetString(section, key, "");
    std::string_view text = Trim(value);
    // Words are matched before numbers and without regard to case, so "YES" gives true.
    for (const char* word : {"true", "yes", "on"})
        if (SameWord(text, word)) return true;
    for (const char* word : {"false", "no", "off"})
        if (SameWord(text, word)) return false;
    if (text.empty()) return def;
    char* end = nullptr;
    // strtol needs a terminated string, and the trimmed view may end before its buffer does.
    std::string digits(text);
    // Base 0 takes C prefixes, so "0x10" gives true; trailing text is ignored, so "2abc" gives
    // true, while "abc" gives def.
    long number = std::strtol(digits.c_str(), &end, 0);
    if (end == digits.c_str()) return def;
    return number != 0;
}

bool CShdIni::WriteString(const std::string& key, const std::string& value) {
    return WriteString(kDefaultSection, key, value);
}

bool CShdIni::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    if (path_.empty()) return false;
    return plat::IniWriteString(path_, section, key, value);
}

bool CShdIni::DeleteSection(const std::string& section) {
    if (path_.empty()) return false;
    return plat::IniDeleteSection(path_, section);
}
