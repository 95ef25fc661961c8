/*
 * Checks the named key readers and writers of CFiWrite, used through keytest::OpenWrite, against
 * key images that keyimage builds from an ImageSpec. Each test writes an image through the
 * fixture's Load and loads it, then reads and writes keys. Some tests also save, reread the file
 * and check the CRCs, or check which pool, SS or DS, a key came from. Named and WithKey build the
 * specs, and the kNamed table drives one get/set round trip over seven fixed-size keys. The
 * length-taking readers are checked for how *length is read on entry and written on exit, and for
 * leaving the caller's buffer untouched when they fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/keys/fiwrite.h"
#include "image/keys/keyids.h"
#include "image/keys/keymapobj.h"
#include "image/kimgstatus.h"
#include "tests/image_keys/keyfixture.h"
#include "tests/support/bytes.h"

namespace {

using keytest::OpenWrite;
using testsupport::ReadExisting;
using testsupport::Peek32;
using Bytes = std::vector<uint8_t>;

// Builds a spec holding the stock named keys with encryption 0; doubleMode only passes through to
// the image builder.
keyimage::ImageSpec Named(bool doubleMode = false) {
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    spec.doubleMode = doubleMode;
    spec.encryption = 0;
    return spec;
}

// The named keys with id's data replaced (or id removed when data is empty).
keyimage::ImageSpec WithKey(uint16_t id, uint32_t kind, const Bytes& data) {
    keyimage::ImageSpec spec = Named();
    // Removes every key with this id whatever its kind, so a key that sits in both pools is gone
    // from both before the single replacement is added.
    std::erase_if(spec.keys, [&](const keyimage::KeySpec& k) { return k.id == id; });
    // The replacement takes the kind given by the caller, so a test can put a key into a pool
    // where the stock image lacks it.
    if (!data.empty()) spec.keys.push_back({id, kind, data});
    return spec;
}

// Load keeps the image path in path_ so a test can later save over the same file and reread it.
class NamedKeys : public keytest::KeyTest {
protected:
    // Loads an image built from spec.
    void Load(OpenWrite& f, const keyimage::ImageSpec& spec) {
        path_ = WriteImage("named.kfi", spec);
        // An ASSERT inside a void helper leaves only the helper, so a failed load is reported but
        // the calling test goes on running.
        ASSERT_EQ(f.Load(path_.c_str()), 0);
    }
    std::string path_;
};

// Each named writer and reader pair on the image's own key of that size.
struct NamedCase {
    const char* name;
    uint16_t id;
    // The number of bytes get writes and set reads; every buffer in these tests is sized from it.
    unsigned size;
    // Capture-less lambdas in the table convert to these plain function pointers, one per named
    // accessor.
    long (*set)(CFiWrite&, const uint8_t*);
    long (*get)(CFiWrite&, uint8_t*);
};

// The address and temperature getters get nullptr for their optional out-parameters, and the
// temperature setter is given the full 52-byte length.
const NamedCase kNamed[] = {
    {"address", ECK_KEY_ADDRESS, 6, [](CFiWrite& w, const uint8_t* d) { return w.SetAddress(d); },
     [](CFiWrite& w, uint8_t* o) { return w.GetAddress(o, nullptr); }},
    {"crystal offset", ECK_KEY_CRYSTAL_OFFSET, 4, [](CFiWrite& w, const uint8_t* d) { return w.SetOffset(d); },
     [](CFiWrite& w, uint8_t* o) { return w.GetOffset(o); }},
    {"Tx power table", ECK_KEY_TX_POWER_TABLE, 176,
     [](CFiWrite& w, const uint8_t* d) { return w.SetTxPowerTable(d); },
     [](CFiWrite& w, uint8_t* o) { return w.GetTxPowerTable(o); }},
    {"DAC offset", ECK_KEY_DAC_OFFSET, 74, [](CFiWrite& w, const uint8_t* d) { return w.SetDACOffset(d); },
     [](CFiWrite& w, uint8_t* o) { return w.GetDACOffset(o); }},
    {"codec debug", ECK_KEY_CODEC_DEBUG, 56, [](CFiWrite& w, const uint8_t* d) { return w.SetCodecDebug(d); },
     [](CFiWrite& w, uint8_t* o) { return w.GetCodecDebug(o); }},
    {"top user configuration", ECK_KEY_TOP_USER_CONFIG, 64,
     [](CFiWrite& w, const uint8_t* d) { return w.SetTopUserConfig(d); },
     [](CFiWrite& w, uint8_t* o) { return w.GetTopUserConfig(o); }},
    {"temperature", ECK_KEY_TEMPERATURE, 52, [](CFiWrite& w, const uint8_t* d) { return w.SetTemperature(d, 52); },
     [](CFiWrite& w, uint8_t* o) { return w.GetTemperature(o, nullptr); }},
};

// Reads each key, sets a new value, saves, then reloads the file into a fresh object and expects
// every new value and each IsCheck flag; the double-mode image also exercises the second copy.
TEST_F(NamedKeys, TableReadAndWritten) {
    OpenWrite f;
    Load(f, Named(true));
    for (const NamedCase& c : kNamed) {
        Bytes out(c.size, 0);
        ASSERT_EQ(c.get(f, out.data()), 0) << c.name;
        // Compares only when the table id is found among the stock keys; an id missing from that
        // list is read but not compared.
        for (const auto& k : keyimage::NamedKeys())
            if (k.id == c.id) {
                EXPECT_EQ(out, k.data) << c.name;
            }
        // Seeding the pattern with id + 1 gives every key its own new bytes, so a value written to
        // the wrong key shows up on reload.
        const Bytes value = keyimage::Pattern(static_cast<uint16_t>(c.id + 1), c.size);
        ASSERT_EQ(c.set(f, value.data()), 0) << c.name;
    }
    // Saving to the path the image was loaded from overwrites it, and every CRC in the saved bytes
    // must then be valid.
    ASSERT_EQ(f.SaveImage(path_.c_str()), 0);
    const Bytes image = ReadExisting(path_);
    EXPECT_TRUE(keytest::AllCrcsValid(image));
    OpenWrite g;
    ASSERT_EQ(g.Load(path_.c_str()), 0);
    for (const NamedCase& c : kNamed) {
        Bytes out(c.size, 0);
        ASSERT_EQ(c.get(g, out.data()), 0) << c.name;
        EXPECT_EQ(out, keyimage::Pattern(static_cast<uint16_t>(c.id + 1), c.size)) << c.name;
    }
    EXPECT_TRUE(g.IsCheckOffsetKey());
    EXPECT_TRUE(g.IsCheckDACOffsetKey());
    EXPECT_TRUE(g.IsCheckTemperature());
    EXPECT_TRUE(g.IsCheckTopUserConfig());
}

// The image holds only two 4-byte keys, ids 0x100 (SS) and 0x400 (DS), so every named accessor
// finds nothing and must return KIMG_FAILED.
TEST_F(NamedKeys, MissingKeysFail) {
    keyimage::ImageSpec spec;
    spec.keys = {{0x100, ECK_KEY_KIND_SS, keyimage::Pattern(1, 4)}, {0x400, ECK_KEY_KIND_DS, keyimage::Pattern(2, 4)}};
    OpenWrite f;
    Load(f, spec);
    // 256 bytes cover the largest table size, 176, so a failing reader cannot overrun this buffer.
    uint8_t buffer[256] = {};
    for (const NamedCase& c : kNamed) {
        EXPECT_EQ(c.get(f, buffer), KIMG_FAILED) << c.name;
        EXPECT_EQ(c.set(f, buffer), KIMG_FAILED) << c.name;
    }
    EXPECT_FALSE(f.IsCheckOffsetKey());
    EXPECT_FALSE(f.IsCheckTemperature());
    unsigned short n = 1;
    EXPECT_EQ(f.GetVesion(buffer), KIMG_FAILED);
    EXPECT_EQ(f.GetDeviceName(buffer, &n, sizeof buffer), KIMG_FAILED);
    EXPECT_EQ(f.GetUserChangedName(buffer, &n, sizeof buffer), KIMG_FAILED);
    EXPECT_EQ(f.SetUserChangedName(buffer, 1), KIMG_FAILED);
}

// A two-byte name is stored zero-padded to 64 bytes, so reading it back overwrites the whole 0xEE
// fill with "Xy" and zeros.
TEST_F(NamedKeys, DeviceNameIsZeroPadded) {
    OpenWrite f;
    Load(f, Named());
    ASSERT_EQ(f.SetDeviceName(reinterpret_cast<const unsigned char*>("Xy"), 2), 0);
    uint8_t name[64];
    std::memset(name, 0xEE, sizeof name);
    unsigned short n = 64;
    ASSERT_EQ(f.GetDeviceName(name, &n, sizeof name), 0);
    EXPECT_EQ(n, 64);
    Bytes expect(64, 0);
    expect[0] = 'X';
    expect[1] = 'y';
    EXPECT_EQ(Bytes(name, name + 64), expect);
    // Asking for 65 bytes with only 64 of room fails, and setting a 65-byte name fails as well.
    n = 65;
    EXPECT_EQ(f.GetDeviceName(name, &n, sizeof name), KIMG_FAILED);
    EXPECT_EQ(f.SetDeviceName(name, 65), KIMG_FAILED);
    ASSERT_EQ(f.SaveImage(path_.c_str()), 0);
    EXPECT_TRUE(keytest::AllCrcsValid(ReadExisting(path_)));
}

// The key's size selects the form reported: 52 bytes give 16, 28 give 4, and 20 fail and leave
// form at 0.
TEST_F(NamedKeys, Temperature) {
    struct Case {
        unsigned size;
        long result;
        unsigned form;
    } cases[] = {{52, 0, 16}, {28, 0, 4}, {20, KIMG_FAILED, 0}};
    for (const Case& c : cases) {
        OpenWrite f;
        // Each case replaces the stock temperature key with an SS key of the case's size.
        Load(f, WithKey(ECK_KEY_TEMPERATURE, ECK_KEY_KIND_SS, keyimage::Pattern(29, c.size)));
        uint8_t out[52] = {};
        unsigned int form = 0;
        EXPECT_EQ(f.GetTemperature(out, &form), c.result) << c.size;
        EXPECT_EQ(form, c.form) << c.size;
    }
    OpenWrite f;
    Load(f, Named());
    // A snapshot of the whole file buffer, to show that the refused write changes no byte.
    const Bytes before(f.GetFileBuffer(), f.GetFileBuffer() + f.GetFileLength());
    const Bytes value = keyimage::Pattern(5, 52);
    // Length 40 is refused, while 28 is accepted; the same 52-byte source serves both calls.
    EXPECT_EQ(f.SetTemperature(value.data(), 40), KIMG_FAILED);
    EXPECT_EQ(Bytes(f.GetFileBuffer(), f.GetFileBuffer() + f.GetFileLength()), before);
    EXPECT_EQ(f.SetTemperature(value.data(), 28), 0);  // zero-padded into the 52-byte key
    uint8_t out[52];
    ASSERT_EQ(f.GetTemperature(out, nullptr), 0);
    EXPECT_EQ(out[27], value[27]);
    EXPECT_EQ(out[28], 0);
}

// The user changed name is read from the DS pool, and setting it changes only the first DS copy;
// the SS buffer stays byte for byte the same.
TEST_F(NamedKeys, UserChangedNameFromDSThenSS) {
    OpenWrite f;
    Load(f, Named());
    uint8_t record[65] = {};
    unsigned short n = 65;
    ASSERT_EQ(f.GetUserChangedName(record, &n, sizeof record), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(record), "Sample User");
    const Bytes ssBefore(f.GetFileBuffer(), f.GetFileBuffer() + f.GetFileLength());
    ASSERT_EQ(f.SetUserChangedName(reinterpret_cast<const unsigned char*>("New"), 3), 0);
    EXPECT_EQ(Bytes(f.GetFileBuffer(), f.GetFileBuffer() + f.GetFileLength()), ssBefore);  // the DS key changed
    ASSERT_EQ(f.SaveImage(path_.c_str()), 0);
    const Bytes image = ReadExisting(path_);
    const Bytes ds = keytest::DSPool(image);
    // The first DS copy must now hold exactly one key, the new name, with its data seal set.
    const auto keys = keytest::ReadPool(ds, 2, 6);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys[0].data.data())), "New");
    EXPECT_TRUE(keys[0].dataSealed);
    // The other DS copies keep the old name.
    const Bytes second(ds.begin() + 4096, ds.begin() + 8192);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(keytest::ReadPool(second, 2, 6)[0].data.data())),
              "Sample User");

    OpenWrite g;  // without a DS key 31 the SS key serves
    // With the DS key removed and a 65-byte SS key in its place, both the setter and the getter
    // work on the SS key.
    Load(g, WithKey(ECK_KEY_USER_CHANGED_NAME, ECK_KEY_KIND_SS, Bytes(65, 'a')));
    ASSERT_EQ(g.SetUserChangedName(reinterpret_cast<const unsigned char*>("Ss"), 2), 0);
    n = 65;
    ASSERT_EQ(g.GetUserChangedName(record, &n, sizeof record), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(record), "Ss");
}

// where[0] and where[1] are the file offsets of the address in the two SS copies. Their difference
// must equal the 32-bit value at file offset 28, and where[0] minus the SS pool start at offset 32
// indexes the address inside the plain SS pool.
TEST_F(NamedKeys, AddressOffsetsInBothCopies) {
    for (bool doubleMode : {false, true}) {
        OpenWrite f;
        Load(f, Named(doubleMode));
        uint8_t address[6];
        unsigned int where[2] = {};
        ASSERT_EQ(f.GetAddress(address, where), 0);
        const Bytes image = ReadExisting(path_);
        const uint32_t backup = Peek32(image, 28);
        EXPECT_EQ(where[1] - where[0], backup) << doubleMode;
        Bytes plain = keytest::PlainSS(image);
        const size_t at = where[0] - Peek32(image, 32);
        EXPECT_EQ(Bytes(plain.begin() + at, plain.begin() + at + 6), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    }
}

// GetVesion copies exactly the version key's size, so the byte just past it keeps its 0xEE fill.
TEST_F(NamedKeys, VersionAndSingleKeys) {
    OpenWrite f;
    Load(f, Named());
    uint8_t version[46];
    std::memset(version, 0xEE, sizeof version);
    ASSERT_EQ(f.GetVesion(version), 0);
    const Bytes key = keyimage::VersionKey();
    EXPECT_EQ(Bytes(version, version + key.size()), key);
    EXPECT_EQ(version[key.size()], 0xEE);

    const uint8_t value[3] = {1, 2, 3};
    // A length of 0x10003 is refused; a length of 3 written into the 4-byte crystal offset key
    // comes back as 1, 2, 3 and a zero pad byte.
    EXPECT_EQ(f.SetSingleKey(ECK_KEY_CRYSTAL_OFFSET, value, 0x10003), KIMG_FAILED);  // past 16 bits
    ASSERT_EQ(f.SetSingleKey(ECK_KEY_CRYSTAL_OFFSET, value, 3), 0);
    uint8_t out[8] = {};
    unsigned short n = 4;
    ASSERT_EQ(f.GetSingleKey(ECK_KEY_CRYSTAL_OFFSET, out, &n, sizeof out), 0);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 2, 3, 0}));
    n = 65;  // from the DS pool when the SS pool has no such key
    uint8_t record[65];
    ASSERT_EQ(f.GetSingleKey(ECK_KEY_USER_CHANGED_NAME, record, &n, sizeof record), 0);
    EXPECT_EQ(n, 65);
    // The stock image yields a patch address space of 0.
    EXPECT_EQ(f.GetPatchAddressSpace(), 0);
}

// A key larger than the caller's room fails and leaves every byte of the buffer at 0xEE, here for
// a 200-byte version key, a 40-byte address key and a 100-byte device name.
TEST_F(NamedKeys, KeysLongerThanTheCallersRoomAreRefusedUntouched) {
    OpenWrite f;
    Load(f, WithKey(ECK_KEY_VERSION, ECK_KEY_KIND_SS, keyimage::Pattern(26, 200)));
    uint8_t version[47];
    std::memset(version, 0xEE, sizeof version);
    EXPECT_EQ(f.GetVesion(version), KIMG_FAILED);
    EXPECT_EQ(Bytes(version, version + sizeof version), Bytes(sizeof version, 0xEE));

    OpenWrite g;
    Load(g, WithKey(ECK_KEY_ADDRESS, ECK_KEY_KIND_SS, keyimage::Pattern(2, 40)));
    uint8_t address[7];
    std::memset(address, 0xEE, sizeof address);
    EXPECT_EQ(g.GetAddress(address, nullptr), KIMG_FAILED);
    EXPECT_EQ(Bytes(address, address + sizeof address), Bytes(sizeof address, 0xEE));

    OpenWrite h;
    Load(h, WithKey(ECK_KEY_DEVICE_NAME, ECK_KEY_KIND_SS, Bytes(100, 'n')));
    uint8_t name[65];
    std::memset(name, 0xEE, sizeof name);
    unsigned short n = 64;
    EXPECT_EQ(h.GetDeviceName(name, &n, 64), KIMG_FAILED);
    EXPECT_EQ(n, 100);  // the key's size, so the caller knows the room it needs
    EXPECT_EQ(Bytes(name, name + sizeof name), Bytes(sizeof name, 0xEE));
    // With 100 bytes of room, the same 100-byte key is read whole even though only 2 bytes were
    // asked for.
    n = 2;
    uint8_t room[100];
    ASSERT_EQ(h.GetDeviceName(room, &n, sizeof room), 0);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(Bytes(room, room + 100), Bytes(100, 'n'));
}

// Returns the stock data of the first key with this id, or an empty vector if there is none.
Bytes NamedKey(uint16_t id) {
    for (const keyimage::KeySpec& k : keyimage::NamedKeys())
        if (k.id == id) return k.data;
    return {};
}

// *length going in is the least size wanted; the whole key comes out with its size.
TEST_F(NamedKeys, LengthReadersGiveTheWholeKey) {
    // Each reader is given n = 2 and 256 bytes of room; it must copy the whole key, set n to the
    // key's size and leave the next byte at 0xEE.
    OpenWrite f;
    Load(f, Named());
    struct Case {
        const char* what;
        long (*read)(CFiWrite&, uint8_t*, unsigned short*, unsigned int);
        Bytes key;
    } cases[] = {
        {"device name",
         [](CFiWrite& w, uint8_t* o, unsigned short* n, unsigned int c) { return w.GetDeviceName(o, n, c); },
         NamedKey(ECK_KEY_DEVICE_NAME)},
        {"user changed name",
         [](CFiWrite& w, uint8_t* o, unsigned short* n, unsigned int c) { return w.GetUserChangedName(o, n, c); },
         NamedKey(ECK_KEY_USER_CHANGED_NAME)},
        {"single key",
         [](CFiWrite& w, uint8_t* o, unsigned short* n, unsigned int c) {
             return w.GetSingleKey(ECK_KEY_TX_POWER_TABLE, o, n, c);
         },
         NamedKey(ECK_KEY_TX_POWER_TABLE)},
    };
    for (const Case& c : cases) {
        uint8_t out[256];
        std::memset(out, 0xEE, sizeof out);
        unsigned short n = 2;
        ASSERT_EQ(c.read(f, out, &n, sizeof out), 0) << c.what;
        EXPECT_EQ(n, c.key.size()) << c.what;
        EXPECT_EQ(Bytes(out, out + n), c.key) << c.what;
        EXPECT_EQ(out[n], 0xEE) << c.what;
        // With room one byte short of the key, the read fails, n still reports the full size and
        // out[0] keeps its fill.
        n = 2;
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(c.read(f, out, &n, static_cast<unsigned int>(c.key.size() - 1)), KIMG_FAILED) << c.what;
        EXPECT_EQ(n, c.key.size()) << c.what;
        EXPECT_EQ(out[0], 0xEE) << c.what;
    }
}

// The two-pool readers: any failure of the first pool's read (missing, too small, too large for
// the room) falls back to the second pool.
TEST_F(NamedKeys, TwoPoolReadersFallBackOnAnyFailure) {
    // firstKind is the pool tried first: DS for the user changed name and SS for the single key
    // 0x150.
    struct Reader {
        const char* name;
        uint16_t id;
        uint32_t firstKind, secondKind;
        long (*read)(CFiWrite&, uint8_t*, unsigned short*, unsigned int);
    };
    const Reader readers[] = {
        {"user changed name", ECK_KEY_USER_CHANGED_NAME, ECK_KEY_KIND_DS, ECK_KEY_KIND_SS,
         [](CFiWrite& w, uint8_t* o, unsigned short* n, unsigned int c) { return w.GetUserChangedName(o, n, c); }},
        {"single key", 0x150, ECK_KEY_KIND_SS, ECK_KEY_KIND_DS,
         [](CFiWrite& w, uint8_t* o, unsigned short* n, unsigned int c) { return w.GetSingleKey(0x150, o, n, c); }},
    };
    // Against kWanted 4 and kRoom 16, a 2-byte key is too small, a 40- or 30-byte key is too
    // large, and an 8-byte key fits.
    constexpr unsigned short kWanted = 4;
    constexpr unsigned int kRoom = 16;
    struct Case {
        const char* what;
        size_t first, second;  // the key's size in each pool; 0: none
        long result;
        unsigned short length;
        uint8_t from;  // the byte of the key read: 'F' first pool, 'S' second; 0: nothing copied
    };
    // For example, with 2 bytes in the first pool and 30 in the second, the first read fails as
    // too small and the second as too large, so n reports 30. When both pools are too large, n
    // reports the first pool's 40, and when both are missing n stays at kWanted.
    const Case cases[] = {
        {"only in the first pool", 8, 0, 0, 8, 'F'},
        {"only in the second pool", 0, 8, 0, 8, 'S'},
        {"in both", 8, 10, 0, 8, 'F'},
        {"too large in the first, fits in the second", 40, 8, 0, 8, 'S'},
        {"too small in the first, fits in the second", 2, 8, 0, 8, 'S'},
        {"too large in both: the first one's size", 40, 30, KIMG_FAILED, 40, 0},
        {"too small in the first, too large in the second", 2, 30, KIMG_FAILED, 30, 0},
        {"too large in the first, missing in the second", 40, 0, KIMG_FAILED, 40, 0},
        {"missing in both", 0, 0, KIMG_FAILED, kWanted, 0},
    };
    for (const Reader& r : readers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(r.name) + ": " + c.what);
            keyimage::ImageSpec spec = Named();
            // Clears both pools of this id before adding the case's keys, so only the sizes in the
            // case are present.
            std::erase_if(spec.keys, [&](const keyimage::KeySpec& k) { return k.id == r.id; });
            if (c.first != 0) spec.keys.push_back({r.id, r.firstKind, Bytes(c.first, 'F')});
            if (c.second != 0) spec.keys.push_back({r.id, r.secondKind, Bytes(c.second, 'S')});
            OpenWrite f;
            Load(f, spec);
            // Only the first c.length bytes may change; the rest of the 64 must keep 0xEE.
            Bytes out(64, 0xEE);
            unsigned short n = kWanted;
            EXPECT_EQ(r.read(f, out.data(), &n, kRoom), c.result);
            EXPECT_EQ(n, c.length);
            Bytes expect(64, 0xEE);
            if (c.from != 0) std::fill_n(expect.begin(), c.length, c.from);
            EXPECT_EQ(out, expect);
        }
    }
}

// With encryption 3 the page copy holds the key as it is, so the address page's bytes can be
// compared directly. SetAddress succeeds while no pages exist and fails once only the address page
// is loaded. After pages for the device name and crystal offset are loaded too, it succeeds and
// refreshes the address page.
TEST_F(NamedKeys, PageRefreshAfterWrites) {
    OpenWrite f;
    keyimage::ImageSpec plain = Named();
    plain.encryption = 3;  // the page copy then holds the key as it is
    Load(f, plain);
    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(f.SetAddress(address), 0);  // no pages: the refresh gives 0
    ASSERT_EQ(f._findKey(ECK_KEY_ADDRESS), 0);
    EXPECT_EQ(f.SetAddress(address), KIMG_FAILED);  // pages exist but not for 3 and 329
    ASSERT_EQ(f._findKey(ECK_KEY_DEVICE_NAME), 0);
    ASSERT_EQ(f._findKey(ECK_KEY_CRYSTAL_OFFSET), 0);
    const uint8_t other[6] = {6, 5, 4, 3, 2, 1};
    ASSERT_EQ(f.SetAddress(other), 0);
    CFiKey* page = f.GetKeyPage(ECK_KEY_ADDRESS);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Bytes(page->GetKey(), page->GetKey() + 6), (Bytes{6, 5, 4, 3, 2, 1}));
    // Release drops the pages and the file buffer, leaving a file length of 0.
    f.Release();
    EXPECT_EQ(f.GetKeyPage(ECK_KEY_ADDRESS), nullptr);
    EXPECT_EQ(f.GetFileLength(), 0u);
}

// LoadPool accepts plain SS pool bytes taken from a built image, without any file header, and its
// keys are then readable by name.
TEST_F(NamedKeys, LoadPoolTakesAPlainSSPool) {
    const Bytes image = keyimage::Build(Named());
    const Bytes plain = keytest::PlainSS(image);
    CFiWrite w;
    ASSERT_EQ(w.LoadPool(plain.data(), static_cast<unsigned>(plain.size())), 0);
    uint8_t version[46] = {};
    ASSERT_EQ(w.GetVesion(version), 0);
    EXPECT_EQ(version[0], 0x0C);
}

}  // namespace
