/*
 * Reads and writes settings files in the program folder's Config folder, and parses numbers as the
 * C library's readers do but with saturation. CxIni::SetPath must run first: while m_strPath is
 * empty, every GetString returns its default and every WriteString fails. GetUInt reads through
 * GetString and StrToUInt32.
 */
#include "station/xini.h"

#include <cctype>
#include <climits>

#include "platform/ini.h"
#include "platform/textformat.h"
#include "station/stationfiles.h"

namespace {

constexpr size_t kNumberChars = 64;
constexpr const char* kSettings = "Settings";

// Skips white space and a sign as the C library's number readers do; true for a minus.
bool SkipToDigits(const std::string& text, size_t& pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool minus = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) minus = text[pos++] == '-';
    return minus;
}

// The decimal digits from pos, saturated at limit.
uint64_t ReadDigits(const std::string& text, size_t pos, uint64_t limit) {
    uint64_t value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
        // Before each step, value is at most limit, which is at most 2^32, so the multiply cannot
        // overflow 64 bits.
        if (value > limit) return limit;
    }
    return value;
}

}  // namespace

namespace corvel {

uint32_t StrToUInt32(const std::string& text) {
    size_t pos = 0;
    const bool minus = SkipToDigits(text, pos);
    const uint64_t limit = UINT32_MAX;
    // Reading up to UINT32_MAX + 1 detects overflow: "4294967296" saturates to UINT32_MAX, and
    // "-1" wraps to 4294967295 as strtoul does.
    const uint64_t value = ReadDigits(text, pos, limit + 1);
    if (value > limit) return UINT32_MAX;
    return minus ? static_cast<uint32_t>(0 - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
}

int AToI(const std::string& text) {
    size_t pos = 0;
    const bool minus = SkipToDigits(text, pos);
    // The limit INT_MAX + 1 lets "-2147483648" reach INT_MIN; larger positives clamp to INT_MAX,
    // larger negatives stop at INT_MIN, and text without digits gives 0.
    const uint64_t value = ReadDigits(text, pos, static_cast<uint64_t>(INT_MAX) + 1);
    if (minus) return static_cast<int>(-static_cast<int64_t>(value));
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace corvel

CxIni::~CxIni() = default;

void CxIni::SetPath(const char* fileName) {
    std::string path = corvel::GetProgramFolder() + "/Config/" + (fileName ? fileName : "");
    if (fileName == nullptr || *fileName == '\0' || corvel::CreateFileIfMissing(path) != 1) path.clear();
    m_strPath = path;
}

std::string CxIni::GetString(const char* section, const char* key, const char* def) const {
    const std::string fallback = def ? def : "";
    if (section == nullptr || key == nullptr || m_strPath.empty()) return fallback;
    return plat::IniGetString(m_strPath, section, key, fallback);
}

uint32_t CxIni::GetUInt(const char* key, const char* section, uint32_t def) const {
    std::string text = GetString(section, key, "");
    // Only the first 64 characters are parsed; empty text gives def, but text without digits, such
    // as "abc", gives 0.
    if (text.size() > kNumberChars) text.resize(kNumberChars);
    if (text.empty()) return def;
    return corvel::StrToUInt32(text);
}

int CxIni::WriteUInt(const char* key, uint32_t value) const {
    if (key == nullptr) return 0;
    // Always written to the section "Settings", in decimal.
    return WriteString(kSettings, key, plat::Format(16, "%u", value)) ? 1 : 0;
}

bool CxIni::WriteString(const char* section, const char* key, const std::string& value) const {
    if (section == nullptr || key == nullptr || m_strPath.empty()) return false;
    return plat::IniWriteString(m_strPath, section, key, value);
}
