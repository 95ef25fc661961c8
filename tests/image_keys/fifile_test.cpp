/*
 * Tests how OpenWrite loads a key image, edits its keys, saves it and keeps page copies, using
 * images built by the fixture's WriteImage or keyimage::Build. After Load the file buffer holds
 * only the SS pool, unscrambled. _setContent edits that buffer, and SaveImage writes it back into
 * the main copy of the image and, in double mode, into the backup copy. The checks read header
 * words at byte offsets 28 (backup), 32 (SS), 36 (SH), 40 (DS) and 44 (DH) of the stored image.
 * Every test calls Load or LoadSS before any edit or save.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/keys/fiheader.h"
#include "image/keys/keyheader.h"
#include "image/keys/keyids.h"
#include "image/kimgstatus.h"
#include "image/records/poolscramble.h"
#include "internal/crc.h"
#include "tests/image_keys/keyfixture.h"
#include "tests/support/bytes.h"

namespace {

using keytest::OpenWrite;
using testsupport::Poke16;
using testsupport::Poke32;
using testsupport::ReadExisting;
using testsupport::Peek16;
using testsupport::Peek32;
using testsupport::WriteBytes;
using Bytes = std::vector<uint8_t>;

// Builds a spec with the named key set and the given mode; the encryption setting defaults to 1.
keyimage::ImageSpec Spec(bool doubleMode, uint16_t encryption = 1) {
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    spec.doubleMode = doubleMode;
    spec.encryption = encryption;
    return spec;
}

// The SS key id's stored bytes (data and CRC-16) inside a plain pool.
Bytes StoredKeyBytes(const Bytes& pool, uint16_t id) {
    // Returns the data and the two CRC bytes that follow it for the first header with this id, or
    // an empty vector if no header has it.
    for (const auto& k : keytest::ReadPool(pool, 0, 4))
        if (k.id == id) return Bytes(pool.begin() + k.offset, pool.begin() + k.offset + k.data.size() + 2);
    return {};
}

class KeyFile : public keytest::KeyTest {};

// Both an upper-case .KFI and a lower-case .kfi count as key images; .bin is refused, and .nfi is
// accepted only by an object that already holds pools.
TEST_F(KeyFile, LoadsAKeyImageWhateverTheCaseOfItsExtension) {
    const std::string path = WriteImage("key.KFI", Spec(false));
    OpenWrite f;
    ASSERT_EQ(f.Load(path.c_str()), 0);
    const Bytes image = ReadExisting(path);
    const Bytes plain = keytest::PlainSS(image);
    // The buffer is compared with the decoded SS pool, not with the whole file, because Load keeps
    // only that pool and keeps it unscrambled.
    EXPECT_EQ(Bytes(f.GetFileBuffer(), f.GetFileBuffer() + f.GetFileLength()), plain);
    EXPECT_EQ(f.GetECKVersion(), 1234);
    EXPECT_EQ(f.m_ssPosition, Peek32(image, 32));
    EXPECT_EQ(f.m_dsPosition, Peek32(image, 40));
    // The DS length is the distance from the DS address to the DH address.
    EXPECT_EQ(f.m_dsLength, Peek32(image, 44) - Peek32(image, 40));
    EXPECT_STREQ(f.GetFilePath(), "");  // loading does not set the path

    OpenWrite other;
    const std::string bin = Path("key.bin"), nfi = Path("key.nfi");
    WriteBytes(bin, image);
    WriteBytes(nfi, image);
    EXPECT_EQ(other.Load(bin.c_str()), KIMG_FAILED);
    EXPECT_EQ(other.Load(nfi.c_str()), KIMG_FAILED);  // nothing held to dump
    EXPECT_EQ(f.Load(nfi.c_str()), 0);                 // dumps the pools held
    EXPECT_EQ(other.Load(Path("missing.kfi").c_str()), KIMG_FAILED);
}

// With setting 2, a load followed by a save must reproduce the file byte for byte in both single
// and double mode.
TEST_F(KeyFile, SavingWithoutChangesKeepsEveryByte) {
    for (bool doubleMode : {false, true}) {
        const std::string path = WriteImage(doubleMode ? "double.kfi" : "single.kfi", Spec(doubleMode, 2));
        const Bytes before = ReadExisting(path);
        OpenWrite f;
        ASSERT_EQ(f.Load(path.c_str()), 0);
        // SaveImage(nullptr) fails until a save with an explicit path has stored that path; after
        // that it reuses the stored path.
        EXPECT_EQ(f.SaveImage(nullptr), KIMG_FAILED);  // no path held yet
        ASSERT_EQ(f.SaveImage(path.c_str()), 0);
        EXPECT_EQ(ReadExisting(path), before) << doubleMode;
        EXPECT_STREQ(f.GetFilePath(), path.c_str());
        ASSERT_EQ(f.SaveImage(nullptr), 0);
        EXPECT_EQ(ReadExisting(path), before) << doubleMode;
    }
}

// Each SS key is rewritten and saved on its own, so every save must leave all CRCs of the image
// valid, not only those of the last key.
TEST_F(KeyFile, KeysEditedOneByOneKeepEveryStoredCrc) {
    for (bool doubleMode : {false, true}) {
        const std::string path = WriteImage("edit.kfi", Spec(doubleMode));
        const Bytes before = ReadExisting(path);
        OpenWrite f;
        ASSERT_EQ(f.Load(path.c_str()), 0);
        for (const auto& key : keyimage::NamedKeys()) {
            if (key.kind != ECK_KEY_KIND_SS) continue;
            // The new value uses the pattern seeded with id + 100 and has the key's own length, so
            // it fits the key exactly.
            const Bytes value = keyimage::Pattern(static_cast<uint16_t>(key.id + 100), key.data.size());
            ASSERT_EQ(f._setContent(key.id, value.data(), static_cast<unsigned short>(value.size())), 0) << key.id;
            ASSERT_EQ(f.SaveImage(path.c_str()), 0);
            EXPECT_TRUE(keytest::AllCrcsValid(ReadExisting(path))) << key.id;
        }
        const Bytes after = ReadExisting(path);
        ASSERT_EQ(after.size(), before.size());
        // Only bytes of the SS copies changed.
        const uint32_t ss = Peek32(before, 32), sh = Peek32(before, 36), backup = Peek32(before, 28);
        // Bytes outside [ss, sh) must match the original, and in double mode also outside [backup
        // + ss, backup + sh); header, SH, DS and DH bytes stay the same.
        for (size_t i = 0; i < after.size(); ++i) {
            const bool inMain = i >= ss && i < sh;
            const bool inBackup = doubleMode && i >= backup + ss && i < backup + sh;
            if (!inMain && !inBackup) {
                ASSERT_EQ(after[i], before[i]) << i;
            }
        }
        // A fresh object reloads the saved file, so the values are read back from disk and not
        // from the editing object's memory.
        OpenWrite g;
        ASSERT_EQ(g.Load(path.c_str()), 0);
        for (const auto& key : keyimage::NamedKeys()) {
            if (key.kind != ECK_KEY_KIND_SS) continue;
            Bytes out(key.data.size(), 0);
            unsigned short n = static_cast<unsigned short>(out.size());
            // n serves as both the requested length and the room available in out.
            ASSERT_EQ(g._getContent(key.id, out.data(), &n, nullptr, n), 0);
            EXPECT_EQ(out, keyimage::Pattern(static_cast<uint16_t>(key.id + 100), key.data.size())) << key.id;
        }
        if (doubleMode) {
            // In double mode, the backup SS copy must decode to the same plain pool as the main
            // copy.
            EXPECT_EQ(keytest::PlainSS(after, true), keytest::PlainSS(after));
        }
    }
}

// The address key holds 6 data bytes, so writing 2 bytes fills the other 4 with zeros and the
// CRC-16 is taken over all 6.
TEST_F(KeyFile, ShortValuesAreZeroPaddedAndEqualOnesChangeNothing) {
    const std::string path = WriteImage("pad.kfi", Spec(false));
    OpenWrite f;
    ASSERT_EQ(f.Load(path.c_str()), 0);
    const Bytes plain(f.GetFileBuffer(), f.GetFileBuffer() + f.GetFileLength());
    const uint8_t two[2] = {0xAB, 0xCD};
    ASSERT_EQ(f._setContent(ECK_KEY_ADDRESS, two, 2), 0);
    Bytes now(f.GetFileBuffer(), f.GetFileBuffer() + f.GetFileLength());
    const Bytes stored = StoredKeyBytes(now, ECK_KEY_ADDRESS);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 6), (Bytes{0xAB, 0xCD, 0, 0, 0, 0}));
    EXPECT_EQ(Peek16(stored, 6), CRC16_CALC(stored.data(), 6));

    // A key whose CRC is stale stays so when it is written with the bytes it holds.
    uint8_t* buffer = f.GetFileBuffer();
    // Finds where the key's data and CRC sit in the live buffer; the byte at at + 6 is the first
    // CRC byte, and flipping it leaves a stale CRC.
    const size_t at = std::search(now.begin(), now.end(), stored.begin(), stored.end()) - now.begin();
    buffer[at + 6] ^= 0xFF;
    const Bytes damaged(buffer, buffer + f.GetFileLength());
    // Writing the bytes the key already holds leaves the whole buffer unchanged, stale CRC
    // included, so equal content is not rewritten.
    ASSERT_EQ(f._setContent(ECK_KEY_ADDRESS, two, 2), 0);
    EXPECT_EQ(Bytes(buffer, buffer + f.GetFileLength()), damaged);

    // Seven bytes is more than the 6 the address key holds; 0x7F0 matches no header.
    EXPECT_EQ(f._setContent(ECK_KEY_ADDRESS, plain.data(), 7), KIMG_FAILED);  // more than the key holds
    EXPECT_EQ(f._setContent(0x7F0, two, 2), KIMG_FAILED);
}

// Adds SS keys of 46 and 60 bytes. A requested n below the key size is accepted and raised to the
// size; a request above it fails.
TEST_F(KeyFile, ReadsWantAtLeastTheirSizeAndStayInTheirBuffer) {
    keyimage::ImageSpec spec = Spec(false);
    spec.keys.push_back({0x120, ECK_KEY_KIND_SS, keyimage::Pattern(0x120, 46)});
    spec.keys.push_back({0x121, ECK_KEY_KIND_SS, keyimage::Pattern(0x121, 60)});
    const std::string path = WriteImage("read.kfi", spec);
    OpenWrite f;
    ASSERT_EQ(f.Load(path.c_str()), 0);
    uint8_t out[64];
    unsigned short n = 2;
    unsigned int where = 0;
    // where receives the offset of the key data inside the file buffer, which the following check
    // confirms.
    ASSERT_EQ(f._getContent(0x120, out, &n, &where, sizeof out), 0);
    EXPECT_EQ(n, 46);
    EXPECT_EQ(Bytes(out, out + 46), keyimage::Pattern(0x120, 46));
    EXPECT_EQ(Bytes(f.GetFileBuffer() + where, f.GetFileBuffer() + where + 46), keyimage::Pattern(0x120, 46));
    n = 47;
    EXPECT_EQ(f._getContent(0x120, out, &n, nullptr, sizeof out), KIMG_FAILED);

    std::memset(out, 0xEE, sizeof out);
    n = 2;
    // The last argument is the room in out. 60 bytes do not fit in 46, so the call fails and
    // reports the size 60 in n, and the 0xEE fill shows out is left untouched.
    EXPECT_EQ(f._getContent(0x121, out, &n, nullptr, 46), KIMG_FAILED);  // larger than the caller's room
    EXPECT_EQ(n, 60);
    EXPECT_EQ(Bytes(out, out + sizeof out), Bytes(sizeof out, 0xEE));
    n = 2;
    ASSERT_EQ(f._getContent(0x121, out, &n, nullptr, sizeof out), 0);
    EXPECT_EQ(n, 60);
    EXPECT_EQ(Bytes(out, out + 60), keyimage::Pattern(0x121, 60));
    // A successful read writes exactly the key's 60 bytes and nothing after them.
    EXPECT_EQ(out[60], 0xEE);

    uint8_t name[65] = {};
    n = 65;
    // _getContentDs reads from the DS pool; this key holds a null-terminated name.
    ASSERT_EQ(f._getContentDs(ECK_KEY_USER_CHANGED_NAME, name, &n, nullptr, sizeof name), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "Sample User");
}

// Truncates a double-mode image 100 bytes into its backup SS copy. After an edit and a save the
// file keeps its length, and those 100 bytes equal the first 100 bytes of the main SS copy.
TEST_F(KeyFile, DoubleModeBackupCopyIsCutAtTheFileEnd) {
    const std::string path = Path("cut.kfi");
    Bytes image = keyimage::Build(Spec(true));
    // The backup SS copy starts at backup address plus SS address.
    const uint32_t backupSS = Peek32(image, 28) + Peek32(image, 32);
    image.resize(backupSS + 100);
    WriteBytes(path, image);
    OpenWrite f;
    ASSERT_EQ(f.Load(path.c_str()), 0);
    const uint8_t address[6] = {9, 8, 7, 6, 5, 4};
    ASSERT_EQ(f._setContent(ECK_KEY_ADDRESS, address, 6), 0);
    ASSERT_EQ(f.SaveImage(path.c_str()), 0);
    const Bytes after = ReadExisting(path);
    ASSERT_EQ(after.size(), image.size());
    EXPECT_EQ(Bytes(after.begin() + backupSS, after.end()),
              Bytes(after.begin() + Peek32(image, 32), after.begin() + Peek32(image, 32) + 100));
}

// _updateKey with an id returns 0 when no page copy exists yet. The no-argument form fails while
// required pages are absent, and an id with no page behind it also fails.
TEST_F(KeyFile, PageCopies) {
    const std::string path = WriteImage("page.kfi", Spec(false, 1));
    OpenWrite f;
    ASSERT_EQ(f.Load(path.c_str()), 0);
    EXPECT_EQ(f._updateKey(ECK_KEY_DEVICE_NAME), 0);  // no pages at all
    ASSERT_EQ(f._findKey(ECK_KEY_DEVICE_NAME), 0);
    EXPECT_EQ(f._findKey(0x7F0), KIMG_FAILED);
    EXPECT_EQ(f._updateKey(ECK_KEY_ADDRESS), KIMG_FAILED);
    EXPECT_EQ(f._updateKey(), KIMG_FAILED);  // pages 2 and 329 are missing

    const uint8_t name[4] = {'a', 'b', 'c', 0};
    // After the device name is set and its page updated, the save is expected to write that page.
    ASSERT_EQ(f._setContent(ECK_KEY_DEVICE_NAME, name, 4), 0);
    ASSERT_EQ(f._updateKey(ECK_KEY_DEVICE_NAME), 0);
    ASSERT_EQ(f.SaveImage(path.c_str()), 0);
    CFiKey* page = f.GetKeyPage(ECK_KEY_DEVICE_NAME);
    ASSERT_NE(page, nullptr);
    // Pages start on 256-byte boundaries within the SS pool, and their sizes are multiples of 256.
    EXPECT_EQ(page->GetPageStart() % 256, 0u);
    KeyHeaderFields h;
    // Finds the key's header in the plain buffer; h.offset is where its data sits within the pool.
    ASSERT_TRUE(FindKeyHeader(f.GetFileBuffer(), f.GetFileLength(), 4, 0xFFFF, ECK_KEY_DEVICE_NAME, &h));
    // The copy holds the page as the file stores it, scrambled.
    const unsigned char* data = page->GetKey() - (h.offset - page->GetPageStart());
    const Bytes file = ReadExisting(path);
    // The page's place in the file is the SS pool position plus the page start.
    const size_t at = f.m_ssPosition + page->GetPageStart();
    EXPECT_EQ(Bytes(data, data + page->GetSize()), Bytes(file.begin() + at, file.begin() + at + page->GetSize()));
    EXPECT_EQ(page->GetSize() % 256, 0u);
    // After the save, the test expects IsMustWrite to be false for the page's own range and true
    // for the range [0, 1).
    EXPECT_FALSE(page->IsMustWrite(page->GetPageStart(), page->GetPageStart() + page->GetSize()));
    EXPECT_TRUE(page->IsMustWrite(0, 1));
}

TEST_F(KeyFile, DamagedImagesAreRefused) {
    const Bytes good = keyimage::Build(Spec(false));
    // Each case damages a copy of a good image. ResealGlobalInfo recomputes the header CRC after
    // layout changes, so only the stated fault can cause the refusal.
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
    } cases[] = {
        {"wrong header CRC", [](Bytes& b) { b[30] ^= 1; }},
        {"file ends before the SS pool", [](Bytes& b) { b.resize(Peek32(b, 32) - 10); }},
        {"SH before SS", [](Bytes& b) { Poke32(b, 36, Peek32(b, 32) - 4096); keytest::ResealGlobalInfo(b); }},
        {"DH before DS", [](Bytes& b) { Poke32(b, 44, Peek32(b, 40) - 1); keytest::ResealGlobalInfo(b); }},
        {"main area past 4 GiB", [](Bytes& b) { Poke32(b, 24, 0xFFFFF000u); keytest::ResealGlobalInfo(b); }},
        {"SS count without its NOT", [](Bytes& b) { b[Peek32(b, 32) + 2] ^= 0x55; }},
        {"DS pool without its mark", [](Bytes& b) {
             // The DS pool is held twice, 4096 bytes apart, and the second copy is used when the
             // first lacks its 0x0F mark, so both marks are cleared.
             b[Peek32(b, 40)] = 0;
             b[Peek32(b, 40) + 4096] = 0;
         }},
        {"a few bytes", [](Bytes& b) { b.resize(10); }},
    };
    for (const Case& c : cases) {
        Bytes image = good;
        c.damage(image);
        const std::string path = Path("bad.kfi");
        WriteBytes(path, image);
        OpenWrite f;
        EXPECT_EQ(f.Load(path.c_str()), KIMG_FAILED) << c.what;
    }
}

// Uses setting 3, whose SS pool is not toggled. Key headers are 6 bytes each and start 4 bytes
// into the pool, after the count and its complement.
TEST_F(KeyFile, KeysThatDoNotFitTheirPoolAreNotTouched) {
    const std::string path = WriteImage("fit.kfi", Spec(false, 3));
    OpenWrite f;
    ASSERT_EQ(f.Load(path.c_str()), 0);
    uint8_t* pool = f.GetFileBuffer();
    // Header 0 now points its key past the pool; header 1 gets a stored size of 1.
    const KeyHeaderFields h0 = DecodeKeyHeader(pool + 4);
    // Header 0 keeps its id but gets size 0x7FF and a data offset 100 bytes before the buffer end,
    // so its data would run past the pool.
    ASSERT_TRUE(EncodeKeyHeader(pool + 4, h0.id, 0x7FF, f.GetFileLength() - 100));
    const KeyHeaderFields h1 = DecodeKeyHeader(pool + 10);
    ASSERT_TRUE(EncodeKeyHeader(pool + 10, h1.id, 1, h1.offset));
    const Bytes before(pool, pool + f.GetFileLength());
    uint8_t out[4096];
    // Both reads and writes of these keys must fail, and the buffer must stay byte for byte as
    // before.
    for (uint16_t id : {h0.id, h1.id}) {
        unsigned short n = 0;
        EXPECT_EQ(f._getContent(id, out, &n, nullptr, sizeof out), KIMG_FAILED) << id;
        EXPECT_EQ(f._setContent(id, out, 0), KIMG_FAILED) << id;
    }
    EXPECT_EQ(Bytes(pool, pool + f.GetFileLength()), before);
}

// LoadSS takes a file holding a bare, plain SS pool, so the SS position is 0.
TEST_F(KeyFile, BareSSPoolFiles) {
    const Bytes image = keyimage::Build(Spec(false, 2));
    const Bytes plain = keytest::PlainSS(image);
    const std::string ss = Path("pool.kss");
    WriteBytes(ss, plain);
    OpenWrite f;
    ASSERT_EQ(f.LoadSS(ss.c_str()), 0);
    EXPECT_EQ(Bytes(f.GetFileBuffer(), f.GetFileBuffer() + f.GetFileLength()), plain);
    EXPECT_EQ(f.m_ssPosition, 0u);
    // With setting 2, SavePool writes the scrambled pool, which matches the SS area of a built
    // image, while the held buffer stays plain.
    f.SetEncryptSettings(2);
    const std::string out = Path("pool_out.kss");
    ASSERT_EQ(f.SavePool(out.c_str()), 0);
    EXPECT_EQ(ReadExisting(out), Bytes(image.begin() + Peek32(image, 32), image.begin() + Peek32(image, 36)));
    EXPECT_EQ(Bytes(f.GetFileBuffer(), f.GetFileBuffer() + f.GetFileLength()), plain);  // held plain
    // A 600-character path and a missing file are both refused.
    EXPECT_EQ(f.SavePool(std::string(600, 'x').c_str()), KIMG_FAILED);
    EXPECT_EQ(f.LoadSS(Path("none.kss").c_str()), KIMG_FAILED);
}

}  // namespace
