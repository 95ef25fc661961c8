/*
 * Keeps a copy of the boot-protect record and XORs buffers with keys taken from it, so running a
 * scramble twice gives back the input. UpdateCurrentConfig fills a caller's record from
 * encrypt.ini and fresh random bytes, and ClearCurrentConfig blanks the stored id. SetProtectInfo
 * must come before the Packdata calls: the constructor zeroes the copy, so the user code has
 * length 0 and the random key is {0, 0}, and neither scramble changes the buffer.
 */
#include "image/records/rawencrypt.h"

#include <cstring>
#include <string>

#include "basalt/shdfun.h"
#include "basalt/shdini.h"
#include "platform/random.h"

namespace {

constexpr const char* kEncryptIni = "encrypt.ini";
constexpr const char* kUniqueIdKey = "unique_id";
// Characters of the stored id that do not reach the record.
constexpr size_t kDroppedIdChars = 8;
constexpr int kIdBufferSize = 16;

}  // namespace

CRawEncrypt::CRawEncrypt() { std::memset(&m_protectInfo, 0, sizeof m_protectInfo); }

void CRawEncrypt::SetProtectInfo(const KSYS_BOOT_PROTECT_INFO* info) {
    if (info != nullptr) std::memcpy(&m_protectInfo, info, sizeof m_protectInfo);
}

void CRawEncrypt::UpdateCurrentConfig(KSYS_BOOT_PROTECT_INFO* info) {
    if (info == nullptr) return;
    CShdIni ini;
    ini.SetFileName(kEncryptIni);
    std::string text = ini.GetString(kUniqueIdKey, "");
    // A stored id of 8 or fewer characters leaves hex empty, so the id written to the record stays
    // all zeros.
    std::string hex = text.size() > kDroppedIdChars ? text.substr(kDroppedIdChars) : std::string();
    // Digits past the buffer are ignored.
    uint8_t id[kIdBufferSize] = {};
    CShdFun::KShd_ToHex(hex, id, kIdBufferSize);
    // The modulo keeps each random byte in the range 0 to 254.
    for (uint8_t& r : info->random) r = static_cast<uint8_t>(plat::Rand() % 255);
    std::memcpy(info->uniqueId, id, sizeof info->uniqueId);
}

void CRawEncrypt::ClearCurrentConfig() {
    CShdIni ini;
    ini.SetFileName(kEncryptIni);
    ini.WriteString(kUniqueIdKey, "");
}

void CRawEncrypt::PackdataUserCode(unsigned char* buf, unsigned int len) {
    const char* code = m_protectInfo.userCode;
    // Clearing the low bit makes the length even. For example, the code "ABCDE" gives n = 4, so
    // byte i is XORed with code[i % 4] and the 'E' is never used.
    size_t n = strnlen(code, sizeof m_protectInfo.userCode) & ~static_cast<size_t>(1);
    if (n < 2 || buf == nullptr) return;
    for (unsigned int i = 0; i < len; ++i) buf[i] ^= static_cast<unsigned char>(code[i % n]);
}

void CRawEncrypt::PackdataRandom(unsigned char* buf, unsigned int len, unsigned char type) {
    unsigned j;
    switch (type) {
    case 0: j = 0; break;
    case 1:
    case 9: j = 1; break;
    case 2: j = 2; break;
    default: return;
    }
    if (buf == nullptr) return;
    const uint8_t* r = m_protectInfo.random;
    const uint8_t* u = m_protectInfo.uniqueId;
    // For type 1, key[0] is random[1] XOR the even-indexed id bytes 0 to 6, and key[1] is
    // random[2] XOR the odd-indexed bytes 1 to 7. Even positions of buf take key[0] and odd
    // positions take key[1].
    const uint8_t key[2] = {static_cast<uint8_t>(r[j] ^ u[0] ^ u[2] ^ u[4] ^ u[6]),
                            static_cast<uint8_t>(r[j + 1] ^ u[1] ^ u[3] ^ u[5] ^ u[7])};
    for (unsigned int i = 0; i < len; ++i) buf[i] ^= key[i & 1];
}
