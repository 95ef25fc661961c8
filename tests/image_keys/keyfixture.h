#pragma once
// Shared helpers of the key image tests: a key image with its protected steps opened, the pools of
// an image file's bytes, and a check of every CRC an image stores.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/keys/fiwrite.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tests/support/programfoldertest.h"

namespace keytest {

class OpenWrite : public CFiWrite {
public:
    using CFiFile::_getContent;
    using CFiFile::_getContentDs;
    using CFiFile::_searchKey;
    using CFiFile::_setContent;
    using CFiFile::_setContentDs;
    using CFiFile::m_backupAddr;
    using CFiFile::m_dsLength;
    using CFiFile::m_dsPosition;
    using CFiFile::m_mainAddr;
    using CFiFile::m_ssBackupPosition;
    using CFiFile::m_ssPosition;
    using CFiPage::_findKey;
    using CFiPage::_updateKey;
    using CFiWrite::_updateKey;
};

// Renews the CRC-16 of global info bytes 24-53 after a test changed them.
void ResealGlobalInfo(std::vector<uint8_t>& image);

// One key read back from a pool with its stored CRCs checked.
struct StoredKey {
    uint16_t id;
    uint32_t offset;
    std::vector<uint8_t> data;
    bool headerSealed;  // CRC-7
    bool dataSealed;    // CRC-16 after the data
};
// The kind-0 keys of the plain pool at start (count at countAt, headers from headersAt).
std::vector<StoredKey> ReadPool(const std::vector<uint8_t>& pool, size_t countAt, size_t headersAt);
// The plain SS pool of a key image file's bytes (the main copy, or the backup copy).
std::vector<uint8_t> PlainSS(const std::vector<uint8_t>& image, bool backup = false);
// The DS pool area of a key image file's bytes.
std::vector<uint8_t> DSPool(const std::vector<uint8_t>& image);
// Every header CRC-7, key CRC-16 and DS block CRC of the image is right.
::testing::AssertionResult AllCrcsValid(const std::vector<uint8_t>& image);

// The program-folder fixture with the test's key image files.
class KeyTest : public testsupport::ProgramFolderTest {
protected:
    std::string Path(const std::string& name) const;
    // Builds spec into name below the test folder; the path.
    std::string WriteImage(const std::string& name, const keyimage::ImageSpec& spec);
};

}  // namespace keytest
