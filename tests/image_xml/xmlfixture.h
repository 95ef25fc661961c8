#pragma once
// Shared helpers of the XML tests: description files in the test folder, captured debugger lines,
// and a record of every attempt of the XML parser to load something from outside a document.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xmltest {

class XmlTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes text as name in the test folder; the path.
    std::string Write(const std::string& name, const std::string& text) const;
    std::string Path(const std::string& name) const;
    bool SawLine(const std::string& text) const;
    // The URLs libxml2 was asked to load during the test.
    const std::vector<std::string>& OutsideLoads() const;

    std::vector<std::string> lines_;
};

// A file with a recognisable secret, for documents that name it.
std::string WriteSecret(const std::string& name);
constexpr const char* kSecret = "TOP-SECRET-4711";

// An entity expansion bomb: ten levels of ten references each.
std::string EntityBomb(const std::string& root);

}  // namespace xmltest
