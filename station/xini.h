#pragma once
// The station's profile-file wrapper: bound to a bare file name in the program's "Config" folder
// (created with the file when missing). With an empty path (the file could not be created) reads
// give their defaults and writes do nothing.

#include <cstdint>
#include <string>

#include "station/corvelexport.h"

class CORVEL_API CxIni {
public:
    CxIni() = default;
    virtual ~CxIni();
    CxIni(const CxIni&) = delete;
    CxIni& operator=(const CxIni&) = delete;

    void SetPath(const char* fileName);
    std::string GetPath() const { return m_strPath; }
    // A null section or key gives the default (empty for a null default).
    std::string GetString(const char* section, const char* key, const char* def) const;
    // The value read as strtoul reads decimal text; the default when it is missing or empty.
    uint32_t GetUInt(const char* key, const char* section, uint32_t def) const;
    // The value as "%u" under section "Settings"; 0 when key is null or nothing was written.
    int WriteUInt(const char* key, uint32_t value) const;
    // The value under section; false when nothing was written.
    bool WriteString(const char* section, const char* key, const std::string& value) const;

private:
    std::string m_strPath;
};

namespace corvel {

// Decimal text read as the C library's strtoul and atoi read it on the station's original
// platform (32-bit long): overflow saturates, a leading minus negates.
CORVEL_API uint32_t StrToUInt32(const std::string& text);
CORVEL_API int AToI(const std::string& text);

}  // namespace corvel
