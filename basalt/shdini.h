#pragma once
// Settings files of the program's "Config" folder. Calls without a section use "Settings".

#include <string>

#include "basalt/export.h"

class BASALT_API CShdIni {
public:
    static constexpr const char* kDefaultSection = "Settings";

    CShdIni();
    virtual ~CShdIni();

    // A bare name resolves to <program folder>/Config/<name>; a name with a folder part is used as
    // it stands.
    void SetFileName(const std::string& name);
    const std::string& GetFileName() const;

    std::string GetString(const std::string& key, const std::string& def) const;
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
    // The value read as an unsigned number in base (0: C prefixes); the default when it is missing,
    // empty, negative, not a number or past 32 bits.
    unsigned GetUInt(const std::string& key, unsigned def, int base = 10) const;
    unsigned GetUInt(const std::string& section, const std::string& key, unsigned def, int base = 10) const;
    // "1"/"true"/"yes"/"on" or any nonzero number give true, "0"/"false"/"no"/"off" false (without
    // regard to case); anything else gives the default.
    bool GetBool(const std::string& key, bool def) const;
    bool GetBool(const std::string& section, const std::string& key, bool def) const;

    bool WriteString(const std::string& key, const std::string& value);
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool DeleteSection(const std::string& section = kDefaultSection);

private:
    std::string path_;
};
