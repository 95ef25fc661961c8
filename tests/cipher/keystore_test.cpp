/*
 * Tests a signing class, CDigitalSign, and its value store, CDESKey, which keeps each named value
 * as a file in a per-root folder tree of the test area. Each file holds a number for the value's
 * type on its first line and the value after it. Each 40-byte signature is compared with one
 * computed here by enciphering a fixed 40-character text under a key text cut to 8 characters, so
 * the signature alone tells which key is in use. Further tests cover the stored key and second
 * key, file and folder modes, failed writes reported through the debug capture, signature checks
 * and the hex helpers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cipher/builtinkeys.h"
#include "cipher/ciphora.h"
#include "platform/debugsink.h"
#include "platform/fileutil.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;
using testsupport::WriteText;

namespace {

const std::string kSigned = "0123456789ABCDEF0123456789ABCDEF01234567";

std::string KeyFolder(const std::string& root = "current-user") {
    return InTest("keystore/station-keystore/" + root + "/Software/Kestrix,Inc./Bluetooth/Encrypt");
}

std::string StoredValue(const std::string& name) { return ReadText(KeyFolder() + "/" + name); }

unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// The 40-byte signature of kSigned under a key text.
std::string SignatureWith(const std::string& key) {
    // Only the first 8 characters key the cipher, which matches how a longer stored key signs in
    // the tests below.
    std::string k = key.substr(0, 8);
    CDES2 des;
    des.InitializeKey(k.data(), 0);
    std::string text = kSigned;
    unsigned out = 0;
    // 40 bytes are a whole number of blocks, so the signature is exactly 40 bytes, with no
    // padding.
    des.EncryptAnyLength(text.data(), 40, 0, &out);
    return std::string(des.GetCiphertextAnyLength(), out);
}

std::string SignatureOf(CDigitalSign& sign) {
    std::string text = kSigned;
    char out[40];
    EXPECT_EQ(sign.Encrypt(out, U(text)), 40);
    return std::string(out, 40);
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type
    // bits, so the result can be compared with 0600 and 0700.
    return st.st_mode & 07777;
}

class Lines {
public:
    Lines() {
        // Collects every debug line while the object lives; the destructor installs an empty
        // callback, so later lines are not captured here.
        plat::SetDebugCapture([this](const std::string& line) { text += line; });
    }
    ~Lines() { plat::SetDebugCapture({}); }
    std::string text;
};

// Stores "key" as the current user's signing key.
void StoreKey(std::string key) {
    CDigitalSign sign;
    ASSERT_EQ(sign.SetKey(U(key), nullptr), 0u);
}

// Derives only to make the protected CreateKey and OpenKey callable from the tests.
class StoreKeyAccess : public CDESKey {
public:
    using CDESKey::CreateKey;
    using CDESKey::OpenKey;
};

}  // namespace

TEST(SigningKey, FirstUseStoresTheDefaultKey) {
    CDigitalSign sign;
    // The constructor creates the store key, empty, and signs with the all-zero key.
    EXPECT_TRUE(plat::DirExists(KeyFolder()));
    EXPECT_FALSE(plat::FileExists(KeyFolder() + "/key"));
    EXPECT_EQ(SignatureOf(sign), SignatureWith(std::string(8, '\0')));

    Lines lines;
    // IsValidKey with no argument stores the default key when none is stored, and loads it, as the
    // next two checks show.
    EXPECT_TRUE(sign.IsValidKey());
    EXPECT_EQ(StoredValue("key"), std::string("1\n") + ciphora::kDefaultKey);
    EXPECT_EQ(SignatureOf(sign), SignatureWith(ciphora::kDefaultKey));
    // The key text must not appear in any debug line.
    EXPECT_EQ(lines.text.find(ciphora::kDefaultKey), std::string::npos);

    EXPECT_EQ(ModeOf(KeyFolder() + "/key"), 0600u);
    // Walks up one folder at a time from the key folder to the keystore folder, expecting 0700 on
    // each.
    for (std::string dir = KeyFolder(); dir != InTest("keystore"); dir = dir.substr(0, dir.rfind('/')))
        EXPECT_EQ(ModeOf(dir), 0700u) << dir;

    // A key already stored is kept and not loaded again.
    StoreKey("storedky");
    CDigitalSign other;
    char mine[] = "mine-key";
    // A key given to Initialize signs at once, without replacing the stored value.
    other.Initialize(mine);
    EXPECT_TRUE(other.IsValidKey());
    EXPECT_EQ(StoredValue("key"), "1\nstoredky");
    EXPECT_EQ(SignatureOf(other), SignatureWith("mine-key"));
    // Initialize with null loads the stored key instead.
    other.Initialize(nullptr);
    EXPECT_EQ(SignatureOf(other), SignatureWith("storedky"));
}

TEST(SigningKey, StoredKeyOfTwelveCharactersSignsWithItsFirstEight) {
    StoreKey("abcdefghijkl");
    CDigitalSign sign;
    EXPECT_EQ(SignatureOf(sign), SignatureWith("abcdefgh"));
    unsigned char out[CDESKey::kValueCapacity] = {};
    // ReadKey returns 0 and gives all 12 stored characters, although only 8 are used for signing.
    EXPECT_EQ(sign.ReadKey(out), 0u);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "abcdefghijkl");
}

TEST(SigningKey, CandidateKeys) {
    StoreKey("localkey");
    CDigitalSign sign;
    std::string second = ciphora::kSecondKey;
    // The second built-in key is accepted and loaded, but it is not written to the store.
    EXPECT_TRUE(sign.IsValidKey(U(second)));
    EXPECT_EQ(SignatureOf(sign), SignatureWith(ciphora::kSecondKey));
    EXPECT_EQ(StoredValue("key"), "1\nlocalkey");

    std::string def = ciphora::kDefaultKey;
    EXPECT_TRUE(sign.IsValidKey(U(def)));
    EXPECT_EQ(SignatureOf(sign), SignatureWith(ciphora::kDefaultKey));

    // The stored key's first 8 characters are accepted without loading them.
    std::string local = "localkey-and-more";
    EXPECT_TRUE(sign.IsValidKey(U(local)));
    // The signature is unchanged, so the default key loaded above is still in use.
    EXPECT_EQ(SignatureOf(sign), SignatureWith(ciphora::kDefaultKey));

    std::string foreign = "otherkey";
    EXPECT_FALSE(sign.IsValidKey(U(foreign)));
    EXPECT_EQ(SignatureOf(sign), SignatureWith(ciphora::kDefaultKey));
}

TEST(SigningKey, SecondKeyAndReads) {
    CDigitalSign sign;
    unsigned char out[CDESKey::kValueCapacity];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(sign.ReadKey(out), 2u);  // missing: left untouched
    EXPECT_EQ(sign.ReadKey2(out), 2u);
    // The z fill shows that neither failed read wrote to out.
    EXPECT_EQ(out[0], 'z');

    std::string two = "second-text";
    // A null first key stores only key2, so no key file is created.
    EXPECT_EQ(sign.SetKey(nullptr, U(two)), 0u);
    EXPECT_FALSE(plat::FileExists(KeyFolder() + "/key"));
    EXPECT_EQ(StoredValue("key2"), "1\nsecond-text");

    std::string one = "firstkey";
    EXPECT_EQ(sign.SetKey(U(one), U(two)), 0u);
    EXPECT_EQ(SignatureOf(sign), SignatureWith(std::string(8, '\0')));  // the key in use stays
    char key[CDESKey::kValueCapacity] = {}, key2[CDESKey::kValueCapacity] = {};
    // The two-argument ReadKey fills both buffers from the stored values.
    EXPECT_EQ(sign.ReadKey(key, key2), 0u);
    EXPECT_STREQ(key, "firstkey");
    EXPECT_STREQ(key2, "second-text");
}

TEST(SigningKey, LongStoredValuesAreCut) {
    std::string longKey(300, 'q');
    CDigitalSign sign;
    ASSERT_EQ(sign.SetKey(U(longKey), U(longKey)), 0u);
    std::vector<unsigned char> out(CDESKey::kValueCapacity, 0);  // on the heap, so an overrun shows
    EXPECT_EQ(sign.ReadKey(out.data()), 0u);
    // The 300-character key comes back as 255 characters, so stored values are cut to 255.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())), std::string(255, 'q'));
    EXPECT_TRUE(sign.IsValidKey());
    std::string candidate = "qqqqqqqq";
    EXPECT_TRUE(sign.IsValidKey(U(candidate)));

    CDESKey store;
    int length = -1;
    std::vector<unsigned char> raw(CDESKey::kValueCapacity, 0);
    char name[] = "key2";
    // The raw read confirms that the stored length itself is 255, not only what ReadKey returns.
    EXPECT_EQ(store.RetrieveRegistryKeyEx(name, raw.data(), &length, plat::REG_SZ), 0);
    EXPECT_EQ(length, 255);
}

TEST(SigningKey, FailedStoreIsReported) {
    CDigitalSign sign;
    // A folder where the values belong cannot be replaced, not even by root.
    ASSERT_TRUE(plat::MakeDirs(KeyFolder() + "/key/inside"));
    ASSERT_TRUE(plat::MakeDirs(KeyFolder() + "/key2/inside"));
    Lines lines;
    std::string key = "newkey00";
    // A directory at the value's path makes the update fail, giving a nonzero status and exactly
    // one error line.
    EXPECT_NE(sign.SetKey(U(key), nullptr), 0u);
    EXPECT_EQ(lines.text, "ERROR: Update Registry Key failed !\n");
    lines.text.clear();
    EXPECT_NE(sign.SetKey(U(key), U(key)), 0u);
    // With both keys given, each failed update writes its own error line.
    EXPECT_EQ(lines.text, "ERROR: Update Registry Key failed !\nERROR: Update Registry Key failed !\n");
    EXPECT_TRUE(plat::DirExists(KeyFolder() + "/key/inside"));

    // With no folder to create the store in, nothing is stored and that is reported too.
    ::setenv("STATION_KEYSTORE_DIR", (KeyFolder() + "/key/inside/../../blocked").c_str(), 1);
    testsupport::WriteText(KeyFolder() + "/blocked", "a file, not a folder");
    lines.text.clear();
    EXPECT_NE(sign.SetKey(nullptr, U(key)), 0u);
    EXPECT_EQ(lines.text, "ERROR: Update Registry Key failed !\n");
}

TEST(SigningKey, DecryptChecksSignatures) {
    StoreKey("verifyky");
    CDigitalSign sign;
    std::string text = kSigned;
    std::string signature = SignatureWith("verifyky");
    // Decrypt returns 1 when the signature matches the stored key's signature of text.
    EXPECT_EQ(sign.Decrypt(signature.data(), 40, U(text)), 1);
    EXPECT_EQ(sign.GetEncryptLength(), 40);

    std::string flipped = signature;
    // A single flipped bit in byte 17 is enough to make the signature fail.
    flipped[17] ^= 0x01;
    EXPECT_EQ(sign.Decrypt(flipped.data(), 40, U(text)), 0);
    EXPECT_EQ(sign.Decrypt(signature.data(), 32, U(text)), 0);  // too short to hold a signature

    // A signature longer than the working copy is compared on its first 40 bytes.
    std::string longer = signature + std::string(2000, 'x');
    EXPECT_EQ(sign.Decrypt(longer.data(), static_cast<unsigned>(longer.size()), U(text)), 1);

    char out[48];
    // EncryptEx pads 41 bytes to 48 and returns 48; DecryptEx given 41 returns 41.
    EXPECT_EQ(sign.EncryptEx(text.data(), 41, out), 48);
    char plain[48];
    EXPECT_EQ(sign.DecryptEx(out, 41, plain), 41);
    EXPECT_EQ(std::string(plain, 40), text);
    std::vector<char> big(2048, 'b');
    // A 2048-byte length is refused with 0; the output pointer is null in both calls.
    EXPECT_EQ(sign.EncryptEx(big.data(), 2048, nullptr), 0);
    EXPECT_EQ(sign.DecryptEx(big.data(), 2048, nullptr), 0);
}

TEST(SigningKey, HexConversionsExchangeNibbles) {
    unsigned char byte = 0x1F;
    unsigned char text[3] = {0, 0, '#'};
    // HexToANSI writes the low nibble's digit first, so 0x1F becomes F then 1, and text[2] keeps
    // its #.
    CDigitalSign::HexToANSI(&byte, text, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 3), "F1#");
    unsigned char back = 0;
    // ANSIToHex puts the first character into the high nibble, so F1 gives 0xF1.
    CDigitalSign::ANSIToHex(text, &back, 1);
    EXPECT_EQ(back, 0xF1);
    unsigned char pairs[] = "0A9Z";
    unsigned char data[2];
    CDigitalSign::ANSIToHex(pairs, data, 2);
    EXPECT_EQ(data[0], 0x0A);
    // Z is not a hex digit but is still converted by subtracting 0x37, as the expected value
    // shows.
    EXPECT_EQ(data[1], 0x9 << 4 | ('Z' - 0x37));
}

TEST(KeyStore, TypedValuesAndRoots) {
    CDESKey user;
    // true selects the local-machine root, as the file location checked below shows.
    CDESKey machine(true);
    unsigned char bytes[] = {1, 0, 2, 0, 3};
    char bin[] = "blob";
    EXPECT_EQ(machine.UpdateRegistryKeyEx(bin, bytes, 5, plat::REG_BINARY), 0);
    // Binary values are kept byte for byte after the type line, zero bytes included.
    EXPECT_EQ(ReadText(KeyFolder("local-machine") + "/blob"), std::string("3\n\1\0\2\0\3", 7));
    EXPECT_FALSE(plat::FileExists(KeyFolder() + "/blob"));

    unsigned char out[CDESKey::kValueCapacity] = {};
    int length = 0;
    EXPECT_EQ(machine.RetrieveRegistryKeyEx(bin, out, &length, plat::REG_SZ), 0);  // type does not filter
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::memcmp(out, bytes, 5), 0);
    // The user root does not see the machine root's value, so the read gives status 2.
    EXPECT_EQ(user.RetrieveRegistryKey(bin, out), 2);

    char text[] = "name";
    unsigned char value[] = "expand me";
    // With no length given, the stored value ends at the text's terminator.
    EXPECT_EQ(user.UpdateRegistryKeyEx(text, value, plat::REG_EXPAND_SZ), 0);
    EXPECT_EQ(StoredValue("name"), "2\nexpand me");
    EXPECT_EQ(user.UpdateRegistryKeyEx(text, value, -1, plat::REG_SZ), plat::kRegInvalidParameter);

    // Value names never leave the key's folder.
    Lines lines;
    char escape[] = "../escape";
    EXPECT_NE(user.UpdateRegistryKey(escape, value), 0);
    EXPECT_EQ(lines.text, "ERROR: Update Registry Key failed !\n");
    EXPECT_FALSE(plat::FileExists(KeyFolder() + "/../escape"));
}

TEST(KeyStore, CopiesAndProtectedCalls) {
    StoreKeyAccess store;
    // The copy shares the open store with the original, so a write through copy is read back
    // through store.
    StoreKeyAccess copy = store;
    char name[] = "shared";
    unsigned char value[] = "v1";
    EXPECT_EQ(copy.UpdateRegistryKey(name, value), 0);
    { StoreKeyAccess gone = store; }  // closing a copy leaves the others open
    unsigned char out[CDESKey::kValueCapacity] = {};
    EXPECT_EQ(store.RetrieveRegistryKey(name, out), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "v1");

    // OpenKey looks for the path below the key held; missing, it keeps the key.
    EXPECT_EQ(store.OpenKey(), plat::kRegNotFound);
    EXPECT_EQ(store.RetrieveRegistryKey(name, out), 0);
    // CreateKey makes the path below the key held and holds it.
    EXPECT_EQ(store.CreateKey(), 0);
    EXPECT_TRUE(plat::DirExists(KeyFolder() + "/Software/Kestrix,Inc./Bluetooth/Encrypt"));
    // After CreateKey, store holds the deeper folder, where no shared value exists, so the read
    // gives 2.
    EXPECT_EQ(store.RetrieveRegistryKey(name, out), 2);
    // The copy still holds the upper folder, so its OpenKey now finds the path that CreateKey made
    // below it.
    EXPECT_EQ(copy.OpenKey(), 0);
    EXPECT_EQ(copy.RetrieveRegistryKey(name, out), 2);
}
