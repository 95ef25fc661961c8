/*
 * Tests loading partition source files into CRawInfo, and the file helpers in CRawBase and
 * CRawVersion. GetFileInfo copies a source to a working file under temp/Firmware, padded with 0xFF
 * to a multiple of 1024, and sets the entry's length and CRC32 from that copy. It fills version,
 * id and time from an info block found through a 6-byte trailer: a 4-byte offset, then a 2-byte
 * tag. PartitionFile builds such sources, and SetIgnoreFileInfo sets the misc.ini switch that
 * decides whether a bad or foreign info block fails the load. GetDSPFileInfo reads version and
 * time from a CRC16-sealed header instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "basalt/shdini.h"
#include "image/records/rawbase.h"
#include "image/records/rawversion.h"
#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/image_records/recordfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/programfoldertest.h"
#include "tests/support/testfolder.h"

namespace {

using testsupport::Val;

using recordtest::OpenRawInfo;
using testsupport::ReadBytes;
using testsupport::TempPath;
using testsupport::WriteBytes;

// A text into a zeroed field, cut at its size.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
    std::memcpy(field, text, std::min(std::strlen(text), N));
}

// A partition file of size bytes whose info block (at infoAt) and trailer close it.
std::vector<uint8_t> PartitionFile(uint32_t size, const char* name, const char* version = "1,2,3,4",
                                   const char* id = "1a2b", const char* time = "2022-5-25 8:1:2",
                                   uint32_t infoAt = 100) {
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i % 251);
    _VERSION_STR info{};
    CopyField(info.name, name);
    CopyField(info.id, id);
    CopyField(info.version, version);
    CopyField(info.time, time);
    // The block is written only when it fits, but the trailer always is, so the offset can point
    // past the real block or past the file.
    if (infoAt + sizeof info <= size) std::memcpy(data.data() + infoAt, &info, sizeof info);
    uint16_t tag = 46;
    // Offset at size-6 and tag 46 at size-2, both in host byte order.
    std::memcpy(data.data() + size - 6, &infoAt, 4);
    std::memcpy(data.data() + size - 2, &tag, 2);
    return data;
}

// Written before each load so that the switch matches the case.
void SetIgnoreFileInfo(bool ignore) {
    CShdIni misc;
    misc.SetFileName("misc.ini");
    misc.WriteString("FILE_LOAD", "ignore_file_info", ignore ? "1" : "0");
}

class PartitionFiles : public testsupport::ProgramFolderTest {
protected:
    std::string Source(const std::vector<uint8_t>& data, const char* name = "part.bin") {
        // Sources go under src/ in the test folder, apart from the temp working copies.
        std::string path = testsupport::InTest(std::string("src/") + name);
        WriteBytes(path, data);
        return path;
    }
};

TEST_F(PartitionFiles, WorkingCopyIsPaddedAndTheEntryFilledFromTheTrailer) {
    std::vector<uint8_t> data = PartitionFile(1000, "TOP");
    OpenRawInfo info;
    ASSERT_EQ(info.GetFileInfo(Source(data).c_str(), 0), 0);

    // The working copy is named by slot index.
    EXPECT_EQ(std::string(info.getPartitionPath(0)), TempPath("Firmware/0.pfi"));
    std::vector<uint8_t> copy = ReadBytes(info.getPartitionPath(0));
    std::vector<uint8_t> padded = data;
    // 1000 bytes round up to 1024, and the gap is filled with 0xFF.
    padded.resize(1024, 0xFF);
    EXPECT_EQ(copy, padded);

    const KSYS_PARTITION_RAW& e = info.GetPartitionData()->raw[0];
    EXPECT_EQ(Val(e.length), 1024u);
    EXPECT_EQ(Val(e.crc32), CRC32_CALC(padded.data(), 1024));
    // "1,2,3,4" packs high byte first, "1a2b" is read as hex, and the time text becomes year-2000,
    // month, day, hour, minute and second bytes.
    EXPECT_EQ(Val(e.version), 0x01020304u);
    EXPECT_EQ(Val(e.id), 0x1A2Bu);
    const uint8_t time[6] = {22, 5, 25, 8, 1, 2};
    EXPECT_EQ(0, std::memcmp(e.time, time, 6));
}

TEST_F(PartitionFiles, TrailerCases) {
    // The block's name must match the slot: BT is refused in slot 0 unless ignored, and MBT is
    // accepted in slots 6 and 9. Names compare case-sensitively, a dotted version is read in slot
    // 1, and an ignored failure returns 0 with version still 0. A block at 948 in a 1000-byte file
    // loads but one at 949 fails, and a 40-byte file fails even when ignored.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        unsigned char index;
        bool ignore;
        long status;
        uint32_t version;
    } cases[] = {
        {"other partition", PartitionFile(1000, "BT"), 0, true, 0, 0},
        {"other partition, checked", PartitionFile(1000, "BT"), 0, false, 1, 0},
        {"dotted version", PartitionFile(3000, "BT", "8.0.1.2"), 1, false, 0, 0x08000102},
        {"MBT in the DSP backup slot", PartitionFile(2048, "MBT"), 6, false, 0, 0x01020304},
        {"DSP name in the DSP backup slot", PartitionFile(2048, "DSP"), 6, true, 0, 0},
        {"MBT slot", PartitionFile(2048, "MBT"), 9, false, 0, 0x01020304},
        {"lower-case name", PartitionFile(2048, "top"), 0, false, 1, 0},
        {"offset past the end", PartitionFile(1000, "TOP", "1,2,3,4", "1", "", 1000 - 51), 0, false, 1, 0},
        {"offset at the last place", PartitionFile(1000, "TOP", "1,2,3,4", "1", "", 1000 - 52), 0, false, 0,
         0x01020304},
        {"huge offset", PartitionFile(1000, "TOP", "1,2,3,4", "1", "", 0xFFFFFFF0u), 0, true, 0, 0},
        {"shorter than a trailer", std::vector<uint8_t>(40, 0x5A), 0, true, 1, 0},
    };
    for (const Case& c : cases) {
        SetIgnoreFileInfo(c.ignore);
        OpenRawInfo info;
        EXPECT_EQ(info.GetFileInfo(Source(c.data).c_str(), c.index), c.status) << c.what;
        const KSYS_PARTITION_RAW& e = info.GetPartitionData()->raw[c.index];
        EXPECT_EQ(Val(e.version), c.version) << c.what;
        // Length and CRC are set whatever the trailer holds.
        EXPECT_EQ(Val(e.length), (c.data.size() + 1023) / 1024 * 1024) << c.what;
        // For example, (3000 + 1023) / 1024 * 1024 = 3072; the expected CRC32 covers the 0xFF
        // padding too.
        std::vector<uint8_t> padded = c.data;
        padded.resize(e.length, 0xFF);
        EXPECT_EQ(Val(e.crc32), CRC32_CALC(padded.data(), e.length)) << c.what;
    }
}

TEST_F(PartitionFiles, UnterminatedTrailerTextsStayInTheirFields) {
    std::vector<uint8_t> data(2048, 0x33);
    _VERSION_STR info;
    // Every byte is '9' except the name, so the id field runs straight into the next field.
    std::memset(&info, '9', sizeof info);
    std::memcpy(info.name, "TOP\0", 4);
    std::memcpy(data.data() + 1000, &info, sizeof info);
    uint32_t at = 1000;
    uint16_t tag = 46;
    std::memcpy(data.data() + 2042, &at, 4);
    std::memcpy(data.data() + 2046, &tag, 2);
    OpenRawInfo raw;
    EXPECT_EQ(raw.GetFileInfo(Source(data).c_str(), 0), 0);
    // The id is still read as 8 hex digits, 0x99999999, and nothing more from the fields after it.
    EXPECT_EQ(Val(raw.GetPartitionData()->raw[0].id), 0x99999999u);
}

TEST_F(PartitionFiles, ExactMultipleGetsNoPaddingAndMissingSourceFails) {
    OpenRawInfo info;
    std::vector<uint8_t> data = PartitionFile(2048, "BT");
    ASSERT_EQ(info.GetFileInfo(Source(data).c_str(), 1), 0);
    // 2048 is already a multiple of 1024, so the copy is byte-identical.
    EXPECT_EQ(ReadBytes(info.getPartitionPath(1)), data);

    // A missing source fails at the copy step, and the failure is logged.
    EXPECT_EQ(info.GetFileInfo(testsupport::InTest("missing.bin").c_str(), 1), 1);
    EXPECT_TRUE(Logged("ERROR: Create backup file is failed.\n"));
    // Slot 10 is out of range: the load fails and there is no path.
    EXPECT_EQ(info.GetFileInfo(Source(data).c_str(), 10), 1);
    EXPECT_EQ(info.getPartitionPath(10), nullptr);
}

TEST_F(PartitionFiles, ReadOnlyWorkingCopyIsReplaced) {
    OpenRawInfo info;
    std::vector<uint8_t> first = PartitionFile(1024, "TUD");
    ASSERT_EQ(info.GetFileInfo(Source(first).c_str(), 7), 0);
    // The next load must replace a read-only working copy, here with a 3072-byte file.
    ASSERT_TRUE(plat::SetReadOnly(info.getPartitionPath(7)));
    std::vector<uint8_t> second = PartitionFile(3072, "TUD");
    ASSERT_EQ(info.GetFileInfo(Source(second).c_str(), 7), 0);
    EXPECT_EQ(ReadBytes(info.getPartitionPath(7)), second);
}

// A DSP image with a sealed header.
std::vector<uint8_t> DspImage(uint32_t size, uint32_t version, bool sealed) {
    std::vector<uint8_t> data(size, 0x77);
    KSYS_DSP_HEADER h{};
    h.version = version;
    const uint8_t time[6] = {23, 2, 3, 4, 5, 6};
    std::memcpy(h.time, time, 6);
    // The seal is a CRC16 over the first 18 header bytes; an unsealed image has one bit of it
    // flipped.
    h.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&h), 18);
    if (!sealed) h.crc16 ^= 1;
    std::memcpy(data.data(), &h, sizeof h);
    return data;
}

TEST_F(PartitionFiles, DspHeaderGivesVersionAndTime) {
    // A bad seal fails only when the ignore switch is off, and a 10-byte file shorter than the
    // header loads with status 0 when ignored.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool ignore;
        long status;
        uint32_t version;
    } cases[] = {
        {"sealed", DspImage(3000, 0x01020304, true), false, 0, 0x01020304},
        {"bad header", DspImage(3000, 0x01020304, false), true, 0, 0},
        {"bad header, checked", DspImage(3000, 0x01020304, false), false, 1, 0},
        {"shorter than a header", std::vector<uint8_t>(10, 0x01), true, 0, 0},
    };
    for (const Case& c : cases) {
        SetIgnoreFileInfo(c.ignore);
        OpenRawInfo info;
        // The preset id 0x55 survives every case: the DSP load leaves id alone, sets version and
        // time only from a sealed header, and always sets length and CRC32.
        info.GetPartitionData()->raw[2].id = 0x55;
        EXPECT_EQ(info.GetDSPFileInfo(Source(c.data, "dsp.bin").c_str()), c.status) << c.what;
        const KSYS_PARTITION_RAW& e = info.GetPartitionData()->raw[2];
        EXPECT_EQ(Val(e.version), c.version) << c.what;
        EXPECT_EQ(Val(e.id), 0x55u) << c.what;
        EXPECT_EQ(Val(e.length), (c.data.size() + 1023) / 1024 * 1024) << c.what;
        std::vector<uint8_t> padded = c.data;
        padded.resize(e.length, 0xFF);
        EXPECT_EQ(Val(e.crc32), CRC32_CALC(padded.data(), e.length)) << c.what;
        EXPECT_EQ(e.time[0], c.version ? 23 : 0) << c.what;
    }
}

TEST_F(PartitionFiles, BaseFileHelpers) {
    std::string path = testsupport::InTest("base.bin");
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(CRawBase::baseGenerateFile(path.c_str(), bytes, 4), 0);
    EXPECT_EQ(ReadBytes(path), std::vector<uint8_t>(bytes, bytes + 4));
    // Writing 2 bytes at offset 6 of a 4-byte file zero-fills bytes 4..5 and extends the file to
    // 8.
    EXPECT_EQ(CRawBase::baseWritefile(path.c_str(), 6, bytes, 2), 0);
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 1, 2}));
    // Offset 8 keeps the first 8 bytes and adds 3 of 0xFF; with offset 0 the file is left as
    // exactly the 0xFF bytes.
    EXPECT_EQ(CRawBase::baseCreateInitFile(path.c_str(), 3, 8), 0);
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 1, 2, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(CRawBase::baseCreateInitFile(path.c_str(), 5, 0), 0);
    EXPECT_EQ(ReadBytes(path), std::vector<uint8_t>(5, 0xFF));

    std::string fresh = testsupport::InTest("fresh.bin");
    // A new file written at offset 2 gets two leading zero bytes.
    EXPECT_EQ(CRawBase::baseWritefile(fresh.c_str(), 2, bytes, 2), 0);
    EXPECT_EQ(ReadBytes(fresh), (std::vector<uint8_t>{0, 0, 1, 2}));

    ASSERT_TRUE(plat::SetReadOnly(path));
    // Resetting the attributes gives the owner write permission back.
    CRawBase::baseResetFileAttributes(path.c_str());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);

    std::string nowhere = testsupport::InTest("no/folder/x.bin");
    // Each helper returns 1 when the folder does not exist.
    EXPECT_EQ(CRawBase::baseGenerateFile(nowhere.c_str(), bytes, 4), 1);
    EXPECT_EQ(CRawBase::baseWritefile(nowhere.c_str(), 0, bytes, 4), 1);
    EXPECT_EQ(CRawBase::baseCreateInitFile(nowhere.c_str(), 4, 0), 1);
    EXPECT_EQ(CRawBase::baseCreateInitFile(nowhere.c_str(), 4, 4), 1);
}

TEST_F(PartitionFiles, VersionRecordFile) {
    std::vector<uint8_t> data = PartitionFile(300, "BT", "1,2,3,4", "77", "2022-1-1 1:1:1", 300 - 52);
    // The CRC32 of the first 300 bytes is appended, making 304.
    uint32_t crc = CRC32_CALC(data.data(), static_cast<uint32_t>(data.size()));
    data.resize(data.size() + 4);
    std::memcpy(data.data() + data.size() - 4, &crc, 4);
    // The record lies 52 bytes before the end; the CRC is now the last 4 bytes.
    std::string path = testsupport::InTest("ver.bin");
    WriteBytes(path, data);
    CRawVersion version;
    std::memset(version.GetVersionStr(), 0, sizeof(_VERSION_STR));
    EXPECT_EQ(version.LoadFile(path.c_str()), 0);
    _VERSION_STR expected;
    std::memcpy(&expected, data.data() + data.size() - 52, sizeof expected);
    EXPECT_EQ(0, std::memcmp(version.GetVersionStr(), &expected, sizeof expected));

    // Changing one byte breaks the appended CRC32, so loading fails.
    data[10] ^= 1;
    WriteBytes(path, data);
    CRawVersion other;
    EXPECT_EQ(other.LoadFile(path.c_str()), 1);
    // 51 bytes cannot hold the record; a missing or null path fails too.
    WriteBytes(path, std::vector<uint8_t>(51, 0));
    EXPECT_EQ(other.LoadFile(path.c_str()), 1);
    EXPECT_EQ(other.LoadFile(testsupport::InTest("none").c_str()), 1);
    EXPECT_EQ(other.LoadFile(nullptr), 1);
}

}  // namespace
