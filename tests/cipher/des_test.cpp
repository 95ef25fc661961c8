/*
 * Checks a DES cipher class against fixed known-answer vectors and against nettle's ECB
 * implementation over random keys, blocks and lengths. Each CDES2 keeps key schedules in slots 0
 * and 1, and every call names the slot it uses. Single-block results are read back as hex, bytes
 * or a bit string. The any-length calls pad with zeros to a multiple of 8, up to
 * kAnyLengthCapacity bytes. Key texts are C strings, so the effective key is the bytes before the
 * first zero, padded with zeros; the helpers build that key for the reference. The last test pins
 * down the static hex, bit and byte conversions.
 */
#include <gtest/gtest.h>
#include <nettle/des.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cipher/ciphora.h"

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    // Parses each pair of characters in base 16 with std::stoi; a trailing odd character is
    // dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

char* Chars(std::vector<uint8_t>& v) { return reinterpret_cast<char*>(v.data()); }

// A key text of 8 bytes and a terminator.
struct KeyText {
    // Nine bytes, so that a full 8-byte key is still zero-terminated for strlen and for the
    // cipher.
    char text[9] = {};
    explicit KeyText(const std::vector<uint8_t>& bytes) { std::memcpy(text, bytes.data(), 8); }
};

// The key the cipher takes from a text: its bytes up to the first zero, then zeros.
std::vector<uint8_t> EffectiveKey(const KeyText& key) {
    std::vector<uint8_t> out(8, 0);
    // strlen stops at the first zero byte, so a random key with a zero at index 3 keeps only bytes
    // 0 to 2, and the rest of out stays zero.
    std::memcpy(out.data(), key.text, std::strlen(key.text));
    return out;
}

// Reference ECB cipher over whole 8-byte blocks; data is taken by value, so the caller's vector is
// left unchanged.
std::vector<uint8_t> NettleEcb(const std::vector<uint8_t>& key, std::vector<uint8_t> data, bool decipher) {
    des_ctx ctx;
    des_set_key(&ctx, key.data());
    std::vector<uint8_t> out(data.size());
    if (decipher)
        des_decrypt(&ctx, data.size(), out.data(), data.data());
    else
        des_encrypt(&ctx, data.size(), out.data(), data.data());
    return out;
}

std::vector<uint8_t> Bytes(const char* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

}  // namespace

TEST(Des, KnownAnswersBothWays) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    };
    for (const Case& c : cases) {
        CDES2 des;
        KeyText key(FromHex(c.key));
        des.InitializeKey(key.text, 0);
        std::vector<uint8_t> plain = FromHex(c.plain);
        des.EncryptData(Chars(plain), 0);
        EXPECT_STREQ(des.GetCiphertextInHex(), c.cipher) << c.key;
        EXPECT_EQ(std::strlen(des.GetCiphertextInHex()), 16u);
        EXPECT_EQ(Bytes(des.GetCiphertextInBytes(), 8), FromHex(c.cipher));
        std::string binary;
        for (uint8_t b : FromHex(c.cipher))
            for (int bit = 7; bit >= 0; --bit) binary += ((b >> bit) & 1) ? '1' : '0';
        EXPECT_EQ(std::string(des.GetCiphertextInBinary()), binary);

        std::vector<uint8_t> cipher = FromHex(c.cipher);
        des.DecryptData(Chars(cipher), 0);
        // The plaintext buffer holds the 8 bytes followed by a zero terminator, so 9 bytes are
        // compared.
        EXPECT_EQ(Bytes(des.GetPlaintext(), 9), [&] { auto p = FromHex(c.plain); p.push_back(0); return p; }());
    }
}

TEST(Des, AgreesWithReferenceOverRandomKeysAndBlocks) {
    std::mt19937 gen(20261216);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<unsigned> length(0, 120);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> keyBytes(8);
        for (auto& b : keyBytes) b = static_cast<uint8_t>(byte(gen));
        KeyText key(keyBytes);
        std::vector<uint8_t> effective = EffectiveKey(key);
        unsigned slot = round % 2;
        CDES2 des;
        des.InitializeKey(key.text, slot);

        std::vector<uint8_t> block(8);
        for (auto& b : block) b = static_cast<uint8_t>(byte(gen));
        des.EncryptData(Chars(block), slot);
        std::vector<uint8_t> expected = NettleEcb(effective, block, false);
        ASSERT_EQ(Bytes(des.GetCiphertextInBytes(), 8), expected) << round;
        des.DecryptData(reinterpret_cast<char*>(expected.data()), slot);
        ASSERT_EQ(Bytes(des.GetPlaintext(), 8), block) << round;

        unsigned n = length(gen);
        // data has 8 spare bytes past n, but padded takes only the first n, so a match shows the
        // cipher pads with zeros instead of reading those spare bytes.
        std::vector<uint8_t> data(n + 8);
        for (auto& b : data) b = static_cast<uint8_t>(byte(gen));
        unsigned out = 0;
        des.EncryptAnyLength(Chars(data), n, slot, &out);
        std::vector<uint8_t> padded(data.begin(), data.begin() + n);
        // Rounds up to whole blocks, and an empty input still gives one block: n = 0 gives 8, n =
        // 13 gives (13 + 7) / 8 * 8 = 16.
        padded.resize(n == 0 ? 8 : (n + 7) / 8 * 8, 0);
        ASSERT_EQ(out, padded.size());
        std::vector<uint8_t> cipher = NettleEcb(effective, padded, false);
        ASSERT_EQ(Bytes(des.GetCiphertextAnyLength(), out), cipher) << round;
        // out is both the length passed in and the length received; deciphering reports the whole
        // padded length here.
        des.DecryptAnyLength(reinterpret_cast<char*>(cipher.data()), out, slot, &out);
        ASSERT_EQ(Bytes(des.GetPlaintextAnyLength(), out), padded) << round;
    }
}

TEST(Des, AnyLengthSizes) {
    struct Case {
        unsigned length;
        unsigned enciphered;  // 0: refused
        unsigned deciphered;
    } cases[] = {{0, 8, 0}, {5, 8, 5}, {8, 8, 8}, {40, 40, 40}, {41, 48, 41}, {1024, 1024, 1024}, {1025, 0, 0},
                 {0xFFFFFFFFu, 0, 0}};
    // The 2048 bytes cover every length the table expects to be read; 1024 is the largest accepted
    // length, while 1025 and 0xFFFFFFFF expect out to be 0.
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    char key[] = "k3y-t3xt";
    for (const Case& c : cases) {
        CDES2 des;
        des.InitializeKey(key, 0);
        // Starting out at 99 shows that a refusal writes 0 rather than leaving out as it was.
        unsigned out = 99;
        des.EncryptAnyLength(Chars(data), c.length, 0, &out);
        EXPECT_EQ(out, c.enciphered) << c.length;
        if (c.enciphered != 0) {
            // The result buffer is zero-terminated just past the returned length.
            EXPECT_EQ(des.GetCiphertextAnyLength()[out], 0) << c.length;
        }
        out = 99;
        des.DecryptAnyLength(Chars(data), c.length, 0, &out);
        EXPECT_EQ(out, c.deciphered) << c.length;
        // Lengths over the capacity are refused, and a refusal leaves the plaintext buffer as it
        // was, so no terminator is expected there.
        if (c.length <= CDES2::kAnyLengthCapacity) {
            EXPECT_EQ(des.GetPlaintextAnyLength()[out], 0) << c.length;
        }
    }
}

TEST(Des, AnyLengthPaddingAndRefusal) {
    CDES2 des;
    char key[] = "padding!";
    des.InitializeKey(key, 0);
    unsigned out = 0;

    // 41 bytes: the last byte is enciphered with 7 zero bytes.
    std::vector<uint8_t> text(48, 'x');
    // Bytes 41 to 47 are zero, so enciphering the last block straight from text must give what the
    // padded call produced.
    std::fill(text.begin() + 41, text.end(), 0);
    des.EncryptAnyLength(Chars(text), 41, 0, &out);
    ASSERT_EQ(out, 48u);
    std::vector<uint8_t> cipher = Bytes(des.GetCiphertextAnyLength(), 48);
    // Enciphers block 5 (bytes 40 to 47) on its own, to compare with the last 8 bytes of the
    // padded result.
    des.EncryptData(Chars(text) + 40, 0);
    EXPECT_EQ(Bytes(des.GetCiphertextInBytes(), 8), std::vector<uint8_t>(cipher.begin() + 40, cipher.end()));
    // With length 41 the reported length is 41, as asked, not the 48 bytes that were enciphered.
    des.DecryptAnyLength(reinterpret_cast<char*>(cipher.data()), 41, 0, &out);
    EXPECT_EQ(out, 41u);
    EXPECT_EQ(Bytes(des.GetPlaintextAnyLength(), 41), std::vector<uint8_t>(text.begin(), text.begin() + 41));

    // A 5-byte text comes back with its 3 padding bytes.
    char five[] = "hello";
    des.EncryptAnyLength(five, 5, 0, &out);
    ASSERT_EQ(out, 8u);
    std::vector<uint8_t> eight = Bytes(des.GetCiphertextAnyLength(), 8);
    // The length passed is 8, the enciphered length, so nothing tells the cipher that the text was
    // only 5 bytes.
    des.DecryptAnyLength(reinterpret_cast<char*>(eight.data()), 8, 0, &out);
    EXPECT_EQ(Bytes(des.GetPlaintextAnyLength(), 9), Bytes("hello\0\0\0\0", 9));

    // A request longer than the buffer changes neither result buffer.
    std::vector<uint8_t> big(4096, 'b');
    // Snapshot of the buffer's capacity plus its terminator, compared again after the refused
    // call.
    std::vector<uint8_t> plainBefore = Bytes(des.GetPlaintextAnyLength(), CDES2::kAnyLengthCapacity + 1);
    des.EncryptAnyLength(Chars(big), 1025, 0, &out);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(Bytes(des.GetPlaintextAnyLength(), CDES2::kAnyLengthCapacity + 1), plainBefore);
}

TEST(Des, KeySetup) {
    // A longer key text is cut to 8 in place and keyed by those 8.
    char longKey[] = "abcdefghij";
    char shortKey[] = "abcdefgh";
    CDES2 a, b;
    a.InitializeKey(longKey, 0);
    // sizeof longKey is 11: the 10 letters and a terminator. After the call, every byte from index
    // 8 on is zero.
    EXPECT_EQ(std::string(longKey, sizeof longKey), std::string("abcdefgh\0\0\0", 11));
    b.InitializeKey(shortKey, 0);
    char block1[] = "12345678", block2[] = "12345678";
    a.EncryptData(block1, 0);
    b.EncryptData(block2, 0);
    // Equal output from both objects shows that only the first 8 characters key the cipher.
    EXPECT_EQ(Bytes(a.GetCiphertextInBytes(), 8), Bytes(b.GetCiphertextInBytes(), 8));

    // Setting up slot 1 clears slot 0, which then acts as the all-zero key.
    CDES2 des;
    des.InitializeKey(shortKey, 0);
    des.InitializeKey(shortKey, 1);
    char block[] = "12345678";
    des.EncryptData(block, 0);
    std::vector<uint8_t> zeroKey(8, 0);
    EXPECT_EQ(Bytes(des.GetCiphertextInBytes(), 8), NettleEcb(zeroKey, Bytes(block, 8), false));
    des.EncryptData(block, 1);
    EXPECT_EQ(Bytes(des.GetCiphertextInBytes(), 8), NettleEcb(Bytes(shortKey, 8), Bytes(block, 8), false));

    // An empty text gives the all-zero key; a slot other than 0 or 1 changes nothing.
    char empty[] = "";
    des.InitializeKey(empty, 0);
    des.EncryptData(block, 0);
    std::vector<uint8_t> before = Bytes(des.GetCiphertextInBytes(), 8);
    EXPECT_EQ(before, NettleEcb(zeroKey, Bytes(block, 8), false));
    des.InitializeKey(shortKey, 2);
    char other[] = "87654321";
    // EncryptData on slot 2 leaves the previous ciphertext in place, which is why before is read
    // back unchanged.
    des.EncryptData(other, 2);
    EXPECT_EQ(Bytes(des.GetCiphertextInBytes(), 8), before);
    // out starts at 7, so reading 0 afterwards shows the any-length call refuses slot 2.
    unsigned out = 7;
    des.EncryptAnyLength(other, 8, 2, &out);
    EXPECT_EQ(out, 0u);
}

TEST(Des, Conversions) {
    // Hex2Bits uses the low 4 bits of each converted character and leaves the values in the text.
    char hex[] = "0a";
    char bits[8];
    // The 2 characters give 8 bits, most significant first. '0' gives 0000. 'a' is 0x61, and 0x61
    // - 0x37 = 0x2A, whose low 4 bits give 1010; that 0x2A is left in hex[1].
    CDES2::Hex2Bits(hex, bits, 8);
    EXPECT_EQ(Bytes(bits, 8), std::vector<uint8_t>({0, 0, 0, 0, 1, 0, 1, 0}));
    EXPECT_EQ(hex[0], 0x00);
    EXPECT_EQ(hex[1], 0x2A);
    char upper[] = "0A";
    char upperBits[8];
    CDES2::Hex2Bits(upper, upperBits, 8);
    EXPECT_EQ(Bytes(upperBits, 8), Bytes(bits, 8));

    // Bits2Hex writes no terminator.
    char out[5] = {'?', '?', '?', '?', '#'};
    char pattern[16] = {1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1};
    // Each 4 bits form one upper-case hex digit, so 1010 1111 0001 1001 gives AF19, and out[4]
    // keeps its #.
    CDES2::Bits2Hex(out, pattern, 16);
    EXPECT_EQ(std::string(out, 5), "AF19#");

    char bytes[2] = {};
    // Packs 8 bits per byte with the first bit as the top bit, giving 0xAF and 0x19; unpacking
    // below must return the same pattern.
    CDES2::Bits2Bytes(bytes, pattern, 16);
    EXPECT_EQ(Bytes(bytes, 2), std::vector<uint8_t>({0xAF, 0x19}));
    char back[16];
    CDES2::Bytes2Bits(bytes, back, 16);
    EXPECT_EQ(Bytes(back, 16), Bytes(pattern, 16));
}
