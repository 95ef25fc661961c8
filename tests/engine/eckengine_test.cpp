/*
 * Tests CECKEngine's operations on key image files that keyimage::Build writes from a spec:
 * loading and failed loads, the getters, the restore-key record, the user name and code page
 * handling, and SaveNewImage copying keys between files. Image writes a spec to a source-folder
 * path. KeyOf gives a key as the spec has it, and ReadKey gives it as the image library reads it
 * back. A replacement CFiFile::Load lets a test script the load result of one path with
 * loadstandin::Script, and passes every other load to the library's own definition. The
 * SaveNewImage failure cases build their expected result by running the failing library call on
 * the same files.
 */
#include "engine/eckengine.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/flashengine.h"
#include "image/fimbrel.h"
#include "internal/crc.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/imagedata.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tests/support/testfolder.h"

namespace loadstandin {

// Loads of this path give this result (when not 0) in place of the image library's.
std::string g_path;
// 0 means no path is scripted.
long g_result = 0;

// Loads of path give result while the object lives.
struct Script {
    // Scripts do not nest: a second one replaces the first's path and result, and either one's
    // destruction ends the scripting.
    Script(const std::string& path, long result) {
        g_path = path;
        g_result = result;
    }
    ~Script() { g_result = 0; }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
};

}  // namespace loadstandin

// The image library's key image load, except for the one path a test names: every key image
// call of the library fails with 1 only, so this is how a test makes a failure code the engine
// must pass on. A test program that builds this file in takes this definition in place of the
// library's.
long CFiFile::Load(const char* path) {
    // A null path never matches the scripted one.
    if (loadstandin::g_result != 0 && path != nullptr && loadstandin::g_path == path) return loadstandin::g_result;
    using LibraryLoad = long (*)(CFiFile*, const char*);
    // The lookup happens once, on the first call; RTLD_NEXT finds the next definition of this
    // symbol after this one, which is the library's.
    static const auto library = reinterpret_cast<LibraryLoad>(dlsym(RTLD_NEXT, "_ZN7CFiFile4LoadEPKc"));
    return library(this, path);
}

namespace {

using testsupport::ReadBytes;
using Bytes = std::vector<uint8_t>;

std::string LastError(CECKEngine& engine) {
    char text[kKimgLastErrorSize] = {};
    engine.GetError(text);
    return text;
}

// Returns the first key with that id, or empty when the spec has none.
Bytes KeyOf(const keyimage::ImageSpec& spec, uint16_t id) {
    for (const keyimage::KeySpec& k : spec.keys)
        if (k.id == id) return k.data;
    return {};
}

// Replaces every key with that id; a missing id adds nothing.
void SetKey(keyimage::ImageSpec& spec, uint16_t id, Bytes data) {
    for (keyimage::KeySpec& k : spec.keys)
        if (k.id == id) k.data = std::move(data);
}

// A key of a key image file as the image library reads it; empty when it cannot be read.
Bytes ReadKey(const std::string& path, uint16_t id) {
    CFiWrite image;
    if (image.Load(path.c_str()) != 0) return {};
    Bytes out(4096);
    // out is cut to the length GetSingleKey reports in n, at most 4096 bytes.
    unsigned short n = 1;
    if (image.GetSingleKey(id, out.data(), &n, static_cast<unsigned>(out.size())) != 0) return {};
    out.resize(n);
    return out;
}

keyimage::ImageSpec Named() {
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    return spec;
}

class EckEngine : public flashtest::FlashTest {
protected:
    void SetUp() override {
        flashtest::FlashTest::SetUp();
        LastError(engine_);
    }
    // Writes over any file already at the path, so a test rebuilds an image by reusing the name.
    std::string Image(const std::string& name, const keyimage::ImageSpec& spec) {
        const std::string path = testsupport::SourcePath(name);
        testsupport::WriteBytes(path, keyimage::Build(spec));
        return path;
    }
    // LoadImageA takes a non-const char pointer, hence the cast.
    int Load(const std::string& path) { return engine_.LoadImageA(const_cast<char*>(path.c_str())); }

    CECKEngine engine_;
};

// A failed load drops the image the good load left, so every later call that needs an image gives
// 1.
TEST_F(EckEngine, FailedLoadAfterAGoodOneLeavesNoImageHeld) {
    const std::string good = Image("a.kfi", Named());
    ASSERT_EQ(Load(good), 0);
    unsigned char offset[4] = {};
    ASSERT_EQ(engine_.GetOffset(offset), 0);
    EXPECT_EQ(Bytes(offset, offset + 4), KeyOf(Named(), ECK_KEY_CRYSTAL_OFFSET));

    const std::string missing = testsupport::SourcePath("missing.kfi");
    EXPECT_EQ(Load(missing), 1);
    EXPECT_EQ(LastError(engine_), "Load " + missing + " is failed.");
    EXPECT_EQ(engine_.GetOffset(offset), 1);
    EXPECT_EQ(engine_.LoadImageA(nullptr), 1);
    EXPECT_EQ(engine_.SaveImage(const_cast<char*>(good.c_str())), 1);
}

// A fresh engine has no image, so each getter and setter gives 1.
TEST_F(EckEngine, KeyOperationsWithoutAnImageGiveOne) {
    unsigned char buf[256] = {};
    char text[256] = "name";
    unsigned int form = 0;
    unsigned short n = 1;
    EXPECT_EQ(engine_.GetECKVersion(buf), 1);
    EXPECT_EQ(engine_.GetDeviceName(text), 1);
    EXPECT_EQ(engine_.GetUserChangedName(text), 1);
    EXPECT_EQ(engine_.GetUserChangedNameEx(text), 1);
    EXPECT_EQ(engine_.GetDeviceAddress(buf, nullptr), 1);
    EXPECT_EQ(engine_.GetTemperature(buf, &form), 1);
    EXPECT_EQ(engine_.GetSingleKey(2, buf, &n, sizeof buf), 1);
    EXPECT_EQ(engine_.SetDeviceName(text), 1);
    EXPECT_EQ(engine_.SetUserChangedNameEx(text), 1);
    EXPECT_EQ(engine_.SetTemperature(buf, 52), 1);
    EXPECT_EQ(engine_.SetTopUserConfig(buf), 1);
    char path[] = "x.kfi";
    EXPECT_EQ(engine_.SaveImage(path), 1);
}

TEST_F(EckEngine, GettersCopyTheNamedKeys) {
    const keyimage::ImageSpec spec = Named();
    ASSERT_EQ(Load(Image("a.kfi", spec)), 0);
    unsigned char address[6] = {};
    unsigned int length = 0;
    ASSERT_EQ(engine_.GetDeviceAddress(address, &length), 0);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(Bytes(address, address + 6), KeyOf(spec, ECK_KEY_ADDRESS));
    char name[64] = {};
    ASSERT_EQ(engine_.GetDeviceName(name), 0);
    EXPECT_STREQ(name, "Station Sample");
    char user[65];
    std::memset(user, 0x55, sizeof user);
    ASSERT_EQ(engine_.GetUserChangedName(user), 0);
    EXPECT_STREQ(user, "Sample User");
    EXPECT_EQ(static_cast<unsigned char>(user[64]), 0x55);  // 64 bytes, not the record's 65
    unsigned char version[ECK_VERSION_BUFFER_SIZE] = {};
    ASSERT_EQ(engine_.GetECKVersion(version), 0);
    // Only the first seven bytes of the version buffer are compared.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(version), 7), "1,2,3,4");
    unsigned char tx[176] = {};
    ASSERT_EQ(engine_.GetTxPowerTable(tx), 0);
    EXPECT_EQ(Bytes(tx, tx + 176), KeyOf(spec, ECK_KEY_TX_POWER_TABLE));
}

// Each key missing in turn: its field zero and its flag 0, the others read; a sealed record the
// restore-key file accepts.
TEST_F(EckEngine, RestoreKeyPresenceFlagsOneKeyAtATime) {
    // The order of this table is the order of the record's present flags, since the loop compares
    // present[i] with fields[i].
    struct Field {
        uint16_t id;
        size_t offset;
        size_t size;
    } fields[] = {
        {ECK_KEY_ADDRESS, offsetof(KSYS_RESTORE_KEY_INFO, address), 6},
        {ECK_KEY_USER_CHANGED_NAME, offsetof(KSYS_RESTORE_KEY_INFO, userName), 64},
        {ECK_KEY_TEMPERATURE, offsetof(KSYS_RESTORE_KEY_INFO, temperature), 52},
        {ECK_KEY_TX_POWER_TABLE, offsetof(KSYS_RESTORE_KEY_INFO, txPowerTable), 176},
        {ECK_KEY_CRYSTAL_OFFSET, offsetof(KSYS_RESTORE_KEY_INFO, offset), 4},
        {ECK_KEY_TOP_USER_CONFIG, offsetof(KSYS_RESTORE_KEY_INFO, topUserConfig), 64},
    };
    CFlashEngine flash;
    for (size_t missing = 0; missing < std::size(fields); ++missing) {
        keyimage::ImageSpec spec = Named();
        std::erase_if(spec.keys, [&](const keyimage::KeySpec& k) { return k.id == fields[missing].id; });
        ASSERT_EQ(Load(Image("r.kfi", spec)), 0) << missing;
        KSYS_RESTORE_KEY_INFO record;
        // Filling the record with 0xEE makes any byte GetRestoreKey leaves unwritten show up in
        // the comparisons below.
        std::memset(&record, 0xEE, sizeof record);
        engine_.GetRestoreKey(reinterpret_cast<unsigned char*>(&record));
        const Bytes bytes = testsupport::BytesOf(record);
        for (size_t i = 0; i < std::size(fields); ++i) {
            const Field& f = fields[i];
            EXPECT_EQ(testsupport::Val(record.present[i]), i == missing ? 0 : 1) << missing << " " << i;
            // resize both pads and cuts, so a key longer than its field, such as the user name
            // record, is compared on its first field-size bytes.
            Bytes expect = i == missing ? Bytes(f.size, 0) : KeyOf(Named(), f.id);
            expect.resize(f.size, 0);
            EXPECT_EQ(testsupport::Slice(bytes, f.offset, f.size), expect) << missing << " " << i;
        }
        EXPECT_EQ(testsupport::Val(record.magic), KSYS_BOOT_MAGIC);
        // The CRC covers every byte before the crc16 field.
        EXPECT_EQ(testsupport::Val(record.crc16), CRC16_CALC(bytes.data(), offsetof(KSYS_RESTORE_KEY_INFO, crc16)));

        // The record goes through the flash engine's restore-key file and must come back byte for
        // byte, in a file of the fixed size.
        ASSERT_EQ(flash.SaveRestoreKey(reinterpret_cast<unsigned char*>(&record)), 0);
        KSYS_RESTORE_KEY_INFO back{};
        ASSERT_EQ(flash.ParseRestoreKey(reinterpret_cast<unsigned char*>(&back)), 0) << missing;
        EXPECT_EQ(testsupport::BytesOf(back), bytes);
        EXPECT_EQ(ReadBytes(testsupport::TempPath("ECK/key.bin")).size(), KSYS_RESTORE_KEY_FILE_SIZE);
    }
}

// A key larger than its record field fails that key alone; nothing is copied past the field.
TEST_F(EckEngine, RestoreKeyRefusesKeysLargerThanTheirFields) {
    keyimage::ImageSpec spec = Named();
    // Both keys are set larger than their 6- and 64-byte fields.
    SetKey(spec, ECK_KEY_ADDRESS, keyimage::Pattern(2, 40));
    SetKey(spec, ECK_KEY_USER_CHANGED_NAME, Bytes(90, 'u'));
    ASSERT_EQ(Load(Image("big.kfi", spec)), 0);
    KSYS_RESTORE_KEY_INFO record;
    engine_.GetRestoreKey(reinterpret_cast<unsigned char*>(&record));
    EXPECT_EQ(testsupport::Val(record.present[0]), 0);
    EXPECT_EQ(testsupport::Val(record.present[1]), 0);
    EXPECT_EQ(Bytes(record.address, record.address + 6), Bytes(6, 0));
    EXPECT_EQ(Bytes(record.userName, record.userName + 64), Bytes(64, 0));
    // The keys that fit are still copied, so one oversized key fails only its own field.
    EXPECT_EQ(Bytes(record.temperature, record.temperature + 52), KeyOf(spec, ECK_KEY_TEMPERATURE));
}

TEST_F(EckEngine, UserChangedNameExCutsAt64AndKeepsTheLastByte) {
    keyimage::ImageSpec spec = Named();
    Bytes record = KeyOf(spec, ECK_KEY_USER_CHANGED_NAME);
    // The record's 65th byte gets a marker that must survive a name change.
    record[64] = 0x5A;
    SetKey(spec, ECK_KEY_USER_CHANGED_NAME, record);
    const std::string path = Image("u.kfi", spec);
    ASSERT_EQ(Load(path), 0);
    std::string name(70, 'a');
    // A repeating A to Z run makes a cut at the wrong position show up in the comparison.
    for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>('A' + i % 26);
    ASSERT_EQ(engine_.SetUserChangedNameEx(name.data()), 0);
    ASSERT_EQ(engine_.SaveImage(const_cast<char*>(path.c_str())), 0);
    const Bytes stored = ReadKey(path, ECK_KEY_USER_CHANGED_NAME);
    ASSERT_EQ(stored.size(), 65u);
    // Of 70 characters only the first 64 are stored.
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 64), name.substr(0, 64));
    EXPECT_EQ(stored[64], 0x5A);

    char shorter[] = "Mia";
    ASSERT_EQ(engine_.SetUserChangedNameEx(shorter), 0);
    char out[64];
    ASSERT_EQ(engine_.GetUserChangedNameEx(out), 0);
    Bytes expect(64, 0);
    std::memcpy(expect.data(), "Mia", 3);
    // A shorter name fills the 64 bytes with zeros after its text.
    EXPECT_EQ(Bytes(out, out + 64), expect);
}

class EckEngineCodePage : public EckEngine {
protected:
    void SetUp() override {
        EckEngine::SetUp();
        // Names the ANSI code page the engine converts names from; it is set after the base SetUp
        // and removed before the base TearDown.
        setenv("STATION_ANSI_CODEPAGE", "CP1252", 1);
    }
    void TearDown() override {
        unsetenv("STATION_ANSI_CODEPAGE");
        EckEngine::TearDown();
    }
};

// Names arrive in the ANSI code page and are stored as UTF-8, cut before a character that does not
// fit their field whole.
TEST_F(EckEngineCodePage, NamesAreStoredAsUtf8AndCutAtTheirField) {
    const std::string path = Image("n.kfi", Named());
    ASSERT_EQ(Load(path), 0);
    // 0xE9 is é in CP1252 and becomes the two UTF-8 bytes C3 A9.
    char cafe[] = "Caf\xE9";
    ASSERT_EQ(engine_.SetDeviceName(cafe), 0);
    char name[64] = {};
    ASSERT_EQ(engine_.GetDeviceName(name), 0);
    EXPECT_STREQ(name, "Caf\xC3\xA9");

    std::string many(40, '\xE9');  // 80 UTF-8 bytes
    ASSERT_EQ(engine_.SetUserChangedNameEx(many.data()), 0);
    char user[64] = {};
    ASSERT_EQ(engine_.GetUserChangedNameEx(user), 0);
    std::string expect;
    for (int i = 0; i < 32; ++i) expect += "\xC3\xA9";
    // 40 characters need 80 UTF-8 bytes; 32 whole characters fill the 64 bytes exactly, so the cut
    // falls between characters.
    EXPECT_EQ(std::string(user, 64), expect);

    // Longer than the device name key: refused, the key unchanged.
    std::string longName(100, 'n');
    EXPECT_EQ(engine_.SetDeviceName(longName.data()), 1);
    EXPECT_EQ(LastError(engine_), "Set device name failed.");
    ASSERT_EQ(engine_.GetDeviceName(name), 0);
    EXPECT_STREQ(name, "Caf\xC3\xA9");

    char empty[] = "";
    // An empty name clears all 64 bytes of the key.
    ASSERT_EQ(engine_.SetDeviceName(empty), 0);
    ASSERT_EQ(engine_.GetDeviceName(name), 0);
    EXPECT_EQ(Bytes(name, name + 64), Bytes(64, 0));
}

class SaveNewImage : public EckEngine {
protected:
    void SetUp() override {
        EckEngine::SetUp();
        srcSpec_ = Named();
        dstSpec_ = Named();
        // The destination differs from the source in every copied key and in the top user config,
        // which is not copied, so ExpectCopied can tell copied keys from kept ones.
        SetKey(dstSpec_, ECK_KEY_ADDRESS, {9, 8, 7, 6, 5, 4});
        SetKey(dstSpec_, ECK_KEY_CRYSTAL_OFFSET, {1, 1, 1, 1});
        SetKey(dstSpec_, ECK_KEY_TX_POWER_TABLE, Bytes(176, 0x33));
        Bytes other(64, 0);
        std::memcpy(other.data(), "Other", 5);
        SetKey(dstSpec_, ECK_KEY_DEVICE_NAME, other);
        SetKey(dstSpec_, ECK_KEY_TOP_USER_CONFIG, Bytes(64, 0x44));
        src_ = Image("src.kfi", srcSpec_);
        dst_ = Image("dst.kfi", dstSpec_);
        // 260 bytes, because with a held image SaveNewImage writes the new file's path back into
        // this buffer.
        std::strcpy(dstBuffer_, dst_.c_str());
    }
    // Copies the address, device name, crystal offset and Tx power value into both the destination
    // and the output buffers, with both set steps off.
    int CopyAll() {
        return engine_.SaveNewImage(src_.data(), dstBuffer_, true, address_, true, name_, true, xtal_, true, &tx_,
                                    false, nullptr, false, nullptr);
    }
    // Every named key of the image at path: the copied ones as src has them, the others as dst.
    void ExpectCopied(const std::string& path) {
        for (const keyimage::KeySpec& k : srcSpec_.keys) {
            // This set must match the copy flags CopyAll passes as true.
            const bool copied = k.id == ECK_KEY_ADDRESS || k.id == ECK_KEY_DEVICE_NAME ||
                                k.id == ECK_KEY_CRYSTAL_OFFSET || k.id == ECK_KEY_TX_POWER_TABLE;
            EXPECT_EQ(ReadKey(path, k.id), copied ? k.data : KeyOf(dstSpec_, k.id)) << k.id;
        }
    }

    keyimage::ImageSpec srcSpec_, dstSpec_;
    std::string src_, dst_;
    char dstBuffer_[260] = {};
    unsigned char address_[6] = {};
    unsigned char name_[64] = {};
    unsigned char xtal_[4] = {};
    unsigned short tx_ = 0;
};

TEST_F(SaveNewImage, CopiesKeysIntoDestinationInPlaceWithoutAHeldImage) {
    const Bytes srcBefore = ReadBytes(src_);
    ASSERT_EQ(CopyAll(), 0);
    // Without a held image, the destination is rewritten in place and its path is left in the
    // buffer unchanged.
    EXPECT_EQ(std::string(dstBuffer_), dst_);
    ExpectCopied(dst_);
    EXPECT_EQ(ReadBytes(src_), srcBefore);
    EXPECT_EQ(Bytes(address_, address_ + 6), KeyOf(srcSpec_, ECK_KEY_ADDRESS));
    EXPECT_EQ(Bytes(name_, name_ + 64), KeyOf(srcSpec_, ECK_KEY_DEVICE_NAME));
    EXPECT_EQ(Bytes(xtal_, xtal_ + 4), KeyOf(srcSpec_, ECK_KEY_CRYSTAL_OFFSET));
    const Bytes tx = KeyOf(srcSpec_, ECK_KEY_TX_POWER_TABLE);
    // tx_ is the little-endian 16-bit value at bytes 18 and 19 of the source's Tx power table.
    EXPECT_EQ(tx_, tx[18] | tx[19] << 8);
}

TEST_F(SaveNewImage, WithAHeldImageTheResultGoesToANewFile) {
    ASSERT_EQ(Load(src_), 0);
    const Bytes dstBefore = ReadBytes(dst_);
    ASSERT_EQ(CopyAll(), 0);
    const std::string written = dstBuffer_;
    // With a held image the given destination stays untouched; the result goes to a new
    // temp-folder file named "w….kfi", whose path comes back in the buffer.
    EXPECT_EQ(ReadBytes(dst_), dstBefore);
    const std::string folder = testsupport::TempPath("");
    ASSERT_EQ(written.rfind(folder, 0), 0u) << written;
    EXPECT_EQ(written.substr(folder.size(), 1), "w");
    EXPECT_EQ(written.substr(written.size() - 4), ".kfi");
    ExpectCopied(written);
}

TEST_F(SaveNewImage, SetsAnAddressOrNameAndReportsFailures) {
    unsigned char address[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    char name[] = "Renamed";
    // No source: the address and the name are set directly into the destination.
    ASSERT_EQ(engine_.SaveNewImage(nullptr, dstBuffer_, false, nullptr, false, nullptr, false, nullptr, false,
                                   nullptr, true, address, true, name),
              0);
    EXPECT_EQ(ReadKey(dst_, ECK_KEY_ADDRESS), Bytes(address, address + 6));
    Bytes expect(64, 0);
    std::memcpy(expect.data(), "Renamed", 7);
    EXPECT_EQ(ReadKey(dst_, ECK_KEY_DEVICE_NAME), expect);

    // Setting an address with no destination fails that step.
    EXPECT_EQ(engine_.SaveNewImage(nullptr, nullptr, false, nullptr, false, nullptr, false, nullptr, false,
                                   nullptr, true, address, false, nullptr),
              1);
    EXPECT_EQ(LastError(engine_), "Set address failed.");

    keyimage::ImageSpec noTx = Named();
    std::erase_if(noTx.keys, [](const keyimage::KeySpec& k) { return k.id == ECK_KEY_TX_POWER_TABLE; });
    std::string bare = Image("bare.kfi", noTx);
    EXPECT_EQ(engine_.SaveNewImage(bare.data(), dstBuffer_, false, nullptr, false, nullptr, false, nullptr, true,
                                   &tx_, false, nullptr, false, nullptr),
              1);
    EXPECT_EQ(LastError(engine_), "Get TxPowerTable failed.");

    std::string missing = testsupport::SourcePath("none.kfi");
    // A source that cannot be loaded fails before any key is copied.
    EXPECT_EQ(engine_.SaveNewImage(missing.data(), nullptr, true, nullptr, false, nullptr, false, nullptr, false,
                                   nullptr, false, nullptr, false, nullptr),
              1);
    EXPECT_EQ(LastError(engine_), "Load " + missing + " is failed.");
}

// The image library's result of each call SaveNewImage makes, on the same files.
std::unique_ptr<CFiWrite> Loaded(const char* path) {
    auto image = std::make_unique<CFiWrite>();
    image->Load(path);
    return image;
}
long LoadOf(const char* path) { return CFiWrite().Load(path); }
long SaveOf(const char* path) { return Loaded(path)->SaveImage(path); }

// Each failing step gives the result of the image library call that failed, with its text, and
// leaves both files as they were.
TEST_F(SaveNewImage, EachFailingStepPassesOnTheLibrarysResult) {
    // Bit flags so each case can turn on any mix of SaveNewImage's six steps.
    enum : unsigned { kCopyAddress = 1, kCopyName = 2, kCopyXtal = 4, kCopyTx = 8, kSetAddress = 16, kSetName = 32 };
    const auto without = [](uint16_t id) {
        keyimage::ImageSpec spec = Named();
        std::erase_if(spec.keys, [&](const keyimage::KeySpec& k) { return k.id == id; });
        return spec;
    };
    keyimage::ImageSpec shortName = Named();
    SetKey(shortName, ECK_KEY_DEVICE_NAME, Bytes(8, 'x'));  // smaller than the 64 bytes copied
    const std::string missing = testsupport::SourcePath("missing.kfi");
    // Longer than a key image's saved path may be, yet a path the file opens under.
    std::string far = testsupport::SourcePath("");
    while (far.size() <= CFiFile::kPathSize) far += "./";
    far += "far.kfi";
    struct Case {
        const char* what;
        keyimage::ImageSpec srcSpec, dstSpec;
        std::string src, dst;  // empty: not given
        unsigned steps;
        long loadScript;  // the result the load of dst gives instead of the library's; 0: none
        std::function<long(const char* src, const char* dst)> library;
        std::string text;
    };
    unsigned char value[ECK_TX_POWER_TABLE_SIZE] = {};
    const Case cases[] = {
        {"load of src", Named(), Named(), missing, dst_, kCopyAddress, 0,
         [](const char* s, const char*) { return LoadOf(s); }, "Load " + missing + " is failed."},
        {"load of dst", Named(), Named(), src_, missing, kCopyAddress, 0,
         [](const char*, const char* d) { return LoadOf(d); }, "Load " + missing + " is failed."},
        {"load of dst with a failure code", Named(), Named(), src_, dst_, kCopyAddress, KIMG_LOAD_ERROR,
         [](const char*, const char* d) { return LoadOf(d); }, "Load " + dst_ + " is failed."},
        {"get address", without(ECK_KEY_ADDRESS), Named(), src_, dst_, kCopyAddress, 0,
         [&](const char* s, const char*) { return Loaded(s)->GetAddress(value, nullptr); }, "Get address failed."},
        {"set copied address", Named(), without(ECK_KEY_ADDRESS), src_, dst_, kCopyAddress, 0,
         [&](const char*, const char* d) { return Loaded(d)->SetAddress(value); }, "Set address failed."},
        {"set given address", Named(), without(ECK_KEY_ADDRESS), "", dst_, kSetAddress, 0,
         [&](const char*, const char* d) { return Loaded(d)->SetAddress(value); }, "Set address failed."},
        {"get device name", without(ECK_KEY_DEVICE_NAME), Named(), src_, dst_, kCopyName, 0,
         [&](const char* s, const char*) {
             unsigned short n = ECK_DEVICE_NAME_SIZE;
             return Loaded(s)->GetDeviceName(value, &n, ECK_DEVICE_NAME_SIZE);
         },
         "Get device name failed."},
        {"set copied device name", Named(), shortName, src_, dst_, kCopyName, 0,
         [&](const char*, const char* d) { return Loaded(d)->SetDeviceName(value, ECK_DEVICE_NAME_SIZE); },
         "Set device name failed."},
        {"set given device name", Named(), without(ECK_KEY_DEVICE_NAME), src_, dst_, kSetName, 0,
         [&](const char*, const char* d) { return Loaded(d)->SetDeviceName(value, 7); }, "Set device name failed."},
        {"get xtal", without(ECK_KEY_CRYSTAL_OFFSET), Named(), src_, dst_, kCopyXtal, 0,
         [&](const char* s, const char*) { return Loaded(s)->GetOffset(value); }, "Get xtal failed."},
        {"set xtal", Named(), without(ECK_KEY_CRYSTAL_OFFSET), src_, dst_, kCopyXtal, 0,
         [&](const char*, const char* d) { return Loaded(d)->SetOffset(value); }, "Set xtal failed."},
        {"get Tx power table", without(ECK_KEY_TX_POWER_TABLE), Named(), src_, dst_, kCopyTx, 0,
         [&](const char* s, const char*) { return Loaded(s)->GetTxPowerTable(value); }, "Get TxPowerTable failed."},
        {"set Tx power table", Named(), without(ECK_KEY_TX_POWER_TABLE), src_, dst_, kCopyTx, 0,
         [&](const char*, const char* d) { return Loaded(d)->SetTxPowerTable(value); }, "Set TxPowerTable failed."},
        {"save of dst", Named(), Named(), src_, far, kCopyAddress, 0,
         [](const char*, const char* d) { return SaveOf(d); }, "Save image is failed."},
        {"save back to src", Named(), Named(), far, "", kSetAddress, 0,
         [](const char* s, const char*) { return SaveOf(s); }, "Save image is failed."},
    };
    unsigned char address[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    char name[] = "Renamed";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These write the same paths as src_ and dst_, because Image builds paths from
        // SourcePath(name).
        Image("src.kfi", c.srcSpec);
        Image("dst.kfi", c.dstSpec);
        // far holds the source's spec when a case uses it as the source, and the destination's
        // otherwise.
        testsupport::WriteBytes(far, keyimage::Build(c.src == far ? c.srcSpec : c.dstSpec));
        const Bytes srcBefore = ReadBytes(src_), dstBefore = ReadBytes(dst_), farBefore = ReadBytes(far);
        // The script is in force for both the library call and the engine's, so both see the same
        // scripted load.
        const loadstandin::Script script(c.dst, c.loadScript);
        std::string src = c.src, dst = c.dst;
        char* srcArg = src.empty() ? nullptr : src.data();
        char* dstArg = dst.empty() ? nullptr : dst.data();
        const long expected = c.library(srcArg, dstArg);
        // Every case must fail in the library itself, or it would not exercise a failing step.
        ASSERT_NE(expected, 0);
        if (c.loadScript != 0) {
            ASSERT_EQ(expected, c.loadScript);
        }
        const unsigned s = c.steps;
        // Each bit test converts to a bool, so a step is on exactly when its flag is set.
        EXPECT_EQ(engine_.SaveNewImage(srcArg, dstArg, s & kCopyAddress, address_, s & kCopyName, name_,
                                       s & kCopyXtal, xtal_, s & kCopyTx, &tx_, s & kSetAddress, address,
                                       s & kSetName, name),
                  expected);
        EXPECT_EQ(LastError(engine_), c.text);
        // A failure at any step leaves all three files byte for byte as they were.
        EXPECT_EQ(ReadBytes(src_), srcBefore);
        EXPECT_EQ(ReadBytes(dst_), dstBefore);
        EXPECT_EQ(ReadBytes(far), farBefore);
    }
}

TEST_F(SaveNewImage, HeldImageWithoutDestinationIsRefused) {
    ASSERT_EQ(Load(src_), 0);
    const Bytes srcBefore = ReadBytes(src_);
    unsigned char address[6] = {1, 2, 3, 4, 5, 6};
    // A held image with no destination path is refused with the save failure, and the source file
    // is not changed.
    EXPECT_EQ(engine_.SaveNewImage(src_.data(), nullptr, false, nullptr, false, nullptr, false, nullptr, false,
                                   nullptr, true, address, false, nullptr),
              1);
    EXPECT_EQ(LastError(engine_), "Save image is failed.");
    EXPECT_EQ(ReadBytes(src_), srcBefore);
}

}  // namespace
