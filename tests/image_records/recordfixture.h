#pragma once
// Shared helpers of the record tests: a CRawInfo with its protected steps opened, fixed local time,
// captured debugger lines and the program's folders.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/rawinfo.h"

namespace recordtest {

class OpenRawInfo : public CRawInfo {
public:
    using CRawInfo::__backupCurrentFile;
    using CRawInfo::__packFlashmapInfo;
    using CRawInfo::__packProtectInfo;
    using CRawInfo::__packRecordInfo;
    using CRawInfo::__packRegisterInfo;
    using CRawInfo::__packRemapInfo;
    using CRawInfo::__parseFlashmapInfo;
    using CRawInfo::__parseProtectInfo;
    using CRawInfo::__parseRegisterInfo;
    using CRawInfo::__parseRemapInfo;
    using CRawInfo::_initial;
    using CRawInfo::m_flashmapInfo;
    using CRawInfo::m_partitionPath;
    using CRawInfo::m_recordInfo;
    using CRawInfo::m_remapInfo;
    using CRawInfo::m_bootHeader;
};

// Program folder paths of the running test.
std::string ConfigPath(const std::string& name);
std::string TempPath(const std::string& rel);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& data);

// A packed record field by value (gtest binds its arguments to references).
template <typename T>
T Val(T v) {
    return v;
}

template <typename T>
std::vector<uint8_t> BytesOf(const T& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

// Fixes the local time and captures the debugger output of each test.
class RecordTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    bool SawLine(const std::string& text) const;

    std::vector<std::string> lines_;
};

}  // namespace recordtest
