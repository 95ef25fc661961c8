/*
 * Implements the profile calls by reloading the whole file as lines on every call, editing those
 * lines and writing them all back through ReplaceFile. One process-wide mutex serializes every
 * call, so read-modify-write sequences within the process never interleave. FindSection finds the
 * first matching header and where its body ends, FindKey searches only that body, and SectionName
 * and ParseKey classify single lines. Lines that are neither are kept but ignored.
 */
#include "platform/ini.h"

#include <mutex>
#include <optional>
#include <strings.h>

#include "platform/fileutil.h"

namespace plat {
namespace {

std::mutex& IniMutex() {
    static std::mutex m;
    return m;
}

std::string_view Trim(std::string_view s) {
    // Only space, tab and CR are trimmed.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    // The sizes are compared first, so a name that is only a prefix of the other does not match.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// One file held as its lines, with the line end it uses.
struct IniText {
    std::vector<std::string> lines;
    std::string eol = "\n";
};

IniText Load(const std::string& file) {
    IniText text;
    std::vector<uint8_t> raw;
    // A missing or unreadable file loads as an empty one, so reads give the default and writes
    // create the file.
    if (!ReadWholeFile(file, raw)) return text;
    std::string all(raw.begin(), raw.end());
    // A single CR LF anywhere makes the whole file get written back with CR LF.
    if (all.find("\r\n") != std::string::npos) text.eol = "\r\n";
    size_t pos = 0;
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text.lines.push_back(std::move(line));
        // A final line feed adds no empty line: "a\n" loads as the one line "a", and Store
        // restores the line end after each line.
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return text;
}

bool Store(const std::string& file, const IniText& text) {
    std::string all;
    for (const std::string& line : text.lines) all += line + text.eol;
    if (!MakeParentDirs(file)) return false;
    return ReplaceFile(file, all.data(), all.size());
}

std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // Takes the text between '[' and the first ']', trimmed; anything after ']' is ignored, so "[
    // Ports ] ;x" names "Ports".
    return Trim(t.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> ParseKey(std::string_view line) {
    std::string_view t = Trim(line);
    // Comment lines (';') and headers are never keys.
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // Splits at the first '=', so the value may contain '='; "a = b=c" gives key "a" and value
    // "b=c".
    return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

std::string Unquote(std::string_view v) {
    // Strips only a matching pair of the same quote character; a lone or mismatched quote stays.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return std::string(v.substr(1, v.size() - 2));
    return std::string(v);
}

// Lines [begin, end) of a section's body; begin is npos when the section is missing.
struct SectionRange {
    size_t header = std::string::npos;
    // Index of the next header, or the line count when the section runs to the end of the file.
    size_t end = 0;
};

SectionRange FindSection(const IniText& text, std::string_view section) {
    SectionRange r;
    for (size_t i = 0; i < text.lines.size(); ++i) {
        auto name = SectionName(text.lines[i]);
        if (!name) continue;
        // The first header after the match ends the body, so a later section with the same name is
        // never searched.
        if (r.header != std::string::npos) {
            r.end = i;
            return r;
        }
        if (SameName(*name, section)) r.header = i;
    }
    r.end = text.lines.size();
    return r;
}

std::optional<size_t> FindKey(const IniText& text, const SectionRange& r, std::string_view key) {
    if (r.header == std::string::npos) return std::nullopt;
    // With duplicate keys the first one wins.
    for (size_t i = r.header + 1; i < r.end; ++i) {
        auto kl = ParseKey(text.lines[i]);
        if (kl && SameName(kl->key, key)) return i;
    }
    return std::nullopt;
}

}  // namespace

std::string IniGetString(const std::string& file, std::string_view section, std::string_view key,
                         std::string_view def) {
    std::lock_guard<std::mutex> lock(IniMutex());
    IniText text = Load(file);
    SectionRange r = FindSection(text, section);
    auto at = FindKey(text, r, key);
    if (!at) return std::string(def);
    // ParseKey cannot fail here because FindKey matched this very line.
    return Unquote(ParseKey(text.lines[*at])->value);
}

bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                    std::string_view value) {
    std::lock_guard<std::mutex> lock(IniMutex());
    IniText text = Load(file);
    SectionRange r = FindSection(text, section);
    std::string line = std::string(key) + "=" + std::string(value);
    if (r.header == std::string::npos) {
        // Adds a blank separator line before the new section unless the file is empty or already
        // ends with a blank line.
        if (!text.lines.empty() && !Trim(text.lines.back()).empty()) text.lines.emplace_back();
        std::string header(1, '[');
        header.append(section).push_back(']');
        text.lines.push_back(std::move(header));
        text.lines.push_back(line);
    } else if (auto at = FindKey(text, r, key)) {
        text.lines[*at] = line;
    } else {
        size_t insert = r.end;
        while (insert > r.header + 1 && Trim(text.lines[insert - 1]).empty()) --insert;
        text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(insert), line);
    }
    return Store(file, text);
}

bool IniDeleteKey(const std::string& file, std::string_view section, std::string_view key) {
    std::lock_guard<std::mutex> lock(IniMutex());
    IniText text = Load(file);
    auto at = FindKey(text, FindSection(text, section), key);
    // A missing key counts as success and the file is not rewritten.
    if (!at) return true;
    text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(*at));
    return Store(file, text);
}

bool IniDeleteSection(const std::string& file, std::string_view section) {
    std::lock_guard<std::mutex> lock(IniMutex());
    IniText text = Load(file);
    SectionRange r = FindSection(text, section);
    if (r.header == std::string::npos) return true;
    // Removes the header and everything up to the next header, comments and blank lines included.
    text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(r.header),
                     text.lines.begin() + static_cast<std::ptrdiff_t>(r.end));
    return Store(file, text);
}

std::vector<std::string> IniGetKeys(const std::string& file, std::string_view section) {
    std::lock_guard<std::mutex> lock(IniMutex());
    IniText text = Load(file);
    SectionRange r = FindSection(text, section);
    std::vector<std::string> keys;
    if (r.header == std::string::npos) return keys;
    for (size_t i = r.header + 1; i < r.end; ++i)
        if (auto kl = ParseKey(text.lines[i])) keys.emplace_back(kl->key);
    return keys;
}

}  // namespace plat
