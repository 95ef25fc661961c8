/*
 * Loads an image file and tells what it holds from its lower-cased extension and, for key and
 * EEPROM images, from whether its header parses. RetrieveImageType records the result in
 * m_imageType, with the kind in the low nibble and the type in the high nibble, and may rename the
 * file. LoadToParse then hands the possibly renamed path to the parser for that kind, which fills
 * either m_eeprom or m_flash. Later queries branch on the stored kind, so each reads whichever of
 * the two objects the last load filled. Key reads go through GetKeyBounded, which searches the
 * parsed key list by id.
 */
#include "image/keys/fimbrelloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cipher/cdigitalsign.h"
#include "image/imagefile.h"
#include "image/keys/fileext.h"
#include "image/keys/keyids.h"
#include "image/kimgstatus.h"
#include "image/rawinfo.h"
#include "internal/textconv.h"
#include "platform/byteorder.h"
#include "platform/debugsink.h"
#include "platform/pathutil.h"

namespace {

// Extra settings are read from the same key id as the crystal offset.
constexpr unsigned short ECK_KEY_EXTRA_SETTINGS = ECK_KEY_CRYSTAL_OFFSET;
// Device size reported for firmware images: 0x400000 bytes, 4 MiB.
constexpr unsigned kWholeFlashSize = 0x400000;
constexpr unsigned kCodecConfigSize = 4;
// Key-pool files whose version word is below this are rejected.
constexpr unsigned kOldKeyPoolVersion = 500;

void Debug(const char* text) { plat::OutputDebugString(text); }

// Linear search: the first key with a matching id wins, and null comes back if none matches.
const CKeyMapObj* FindListKey(const CFiPool::KeyList& keys, unsigned short id) {
    for (const auto& key : keys)
        if (key->GetId() == id) return key.get();
    return nullptr;
}

// Moves from to to unless to exists (checked and moved in one step).
bool MoveNoReplace(const std::string& from, const std::string& to) {
    // Atomic rename that refuses to replace an existing file; any error other than the flag being
    // unsupported is final.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a new link fails when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    // If unlink fails, the file stays reachable under both names and false is returned.
    return ::unlink(from.c_str()) == 0;
}

// The caller's path with every backslash as "//".
void DoubleSlashes(std::string& path) {
    std::string out;
    // Example: "a\b" becomes "a//b".
    for (char c : path) out += c == '\\' ? std::string("//") : std::string(1, c);
    path = out;
}

}  // namespace

CFimbrel::CFimbrel() : m_imageType(0), m_chipType(0) {}

CFimbrel::~CFimbrel() { Debug("~CFimbrel.\n"); }

void CFimbrel::SetFlashKind() {
    // A global partition with no external size means internal flash (kind 1); any other size means
    // external flash (kind 0).
    SetKind(m_flash.GetFlsHeader().GetGlobalPartition()->ext_total_size == 0 ? kKindIntFlash : kKindExtFlash);
}

namespace {

// The file keeps its folder and name; only the extension changes, and an existing file of that
// name is never replaced.
long RenameExtension(const std::string& from, const plat::PathParts& split, const char* ext,
                            std::string& path) {
    const std::string name = split.name + ext;
    const std::string to = split.dir + name;
    // The plain-name check runs on the new name; on any failure, path keeps its old value.
    if (!plat::IsPlainFileName(name) || !MoveNoReplace(from, to)) {
        Debug("ERROR: Rename file is failed.\n");
        return KIMG_FAILED;
    }
    // path becomes the new full name only after the move has succeeded.
    path = to;
    return KIMG_OK;
}

}  // namespace

long CFimbrel::RetrieveImageType(std::string& path) {
    CImageFile file;
    // Loading and splitting use native separators; path itself is edited only for the caller.
    const std::string native = plat::NativeSeparators(path);
    long result = file.LoadImageFile(native);
    if (result != 0) {
        Debug("ERROR: Load import file is failed.\n");
        return result;
    }
    unsigned char* bytes = file.GetFileBuffer();
    const unsigned int length = *file.GetFileLength();
    const plat::PathParts split = plat::SplitPath(native);
    // The slashes are doubled after native is taken, so the rename source still uses the unedited
    // name.
    DoubleSlashes(path);
    const std::string ext = LowerExtension(native);
    CFiHeader& header = m_flash.GetFlsHeader();
    // A .kei file stays an EEPROM image unless its bytes parse as a key image header; in that case
    // the kind becomes flash and the file is renamed .kfi. A failed header parse here is not an
    // error.
    if (ext == ".kei") {
        SetKind(kKindEeprom);
        if (header.ParseHeader(bytes, length, false) != 0) return KIMG_OK;
        SetFlashKind();
        return RenameExtension(native, split, ".kfi", path);
    }
    if (ext == ".kfi") {
        SetType(kTypeKeyImage);
        // The key image type stays set even when the content turns out to be an EEPROM image.
        if (header.ParseHeader(bytes, length, false) == 0) {
            SetFlashKind();
            return KIMG_OK;
        }
        // When neither header parses, the EEPROM parse's error is returned and nothing is renamed.
        result = m_eeprom.ParseHeaderOnly(bytes, length, false);
        if (result != 0) return result;
        SetKind(kKindEeprom);
        return RenameExtension(native, split, ".kei", path);
    }
    if (ext == ".kip") {
        // Bytes 0-1 hold a little-endian word that must be nonzero, and bytes 2-3 hold the
        // version. Kind and version are stored before either check, so a rejected file still
        // leaves them set. Example: version 499 fails and 500 passes.
        if (length < 4) return KIMG_FAILED;
        m_eeprom.SeteepROMVersion(plat::LoadLe16(bytes + 2));
        SetKind(kKindKeyPool);
        if (plat::LoadLe16(bytes) == 0) return KIMG_FAILED;
        return m_eeprom.GeteepROMVersion(true) < kOldKeyPoolVersion ? KIMG_FAILED : KIMG_OK;
    }
    // Both extensions need a global partition that CRawInfo can parse; only then are kind and type
    // set.
    if (ext == ".nfi" || ext == ".npi") {
        CRawInfo info;
        result = info.rawParseGlobalPartitionEx(bytes, length);
        if (result != 0) return result;
        SetKind(kKindFirmware);
        SetType(ext == ".nfi" ? kTypeWholeFlash : kTypePackage);
        return KIMG_OK;
    }
    // Any other extension fails, with kind and type left as they were.
    return KIMG_FAILED;
}

long CFimbrel::LoadToParse(const char* path) {
    if (path == nullptr) return KIMG_FAILED;
    // The copy receives any rename and slash change, so the parse opens the file under its current
    // name while the caller's string stays as given.
    std::string copy = path;
    long result = RetrieveImageType(copy);
    if (result != 0) return result;
    switch (Kind()) {
    case kKindEeprom:
        result = m_eeprom.ParseEEPROM(copy.c_str());
        if (result != 0) Debug("ERROR: Parse EEPROM file is failed.\n");
        return result;
    case kKindExtFlash:
    case kKindIntFlash:
        result = m_flash.ParseFlash(copy.c_str());
        if (result != 0) Debug("ERROR: Parse FLASH file is failed.\n");
        return result;
    case kKindKeyPool:
        result = m_eeprom.ParseIPFile(copy.c_str());
        if (result != 0) Debug("ERROR: Parse KEY file is failed.\n");
        return result;
    case kKindFirmware:
        result = m_flash.ParseFirmware(copy.c_str());
        if (result != 0) Debug("ERROR: Parse frimware file is failed.\n");
        return result;
    // Other kinds parse nothing and report 0.
    default:
        return KIMG_OK;
    }
}

void CFimbrel::SetLocalEncrypt(char* key) {
    // A null key or an EEPROM image leaves this with no effect.
    if (Kind() == kKindEeprom || key == nullptr) return;
    CDigitalSign sign;
    sign.SetKey(reinterpret_cast<unsigned char*>(key), nullptr);
}

long CFimbrel::GetInitialParameter(unsigned char* out, unsigned short* length) {
    if (Kind() == kKindEeprom) {
        // out must hold the full info size; length, when given, receives the size written.
        m_eeprom.GetEepromInfo(out);
        if (length != nullptr) *length = CImgeepROM::kInfoSize;
    } else {
        m_flash.GetFlashHeader(out);
        if (length != nullptr) *length = CImgFlash::kFlashInitSize;
    }
    return KIMG_OK;
}

// The length argument is ignored: in must always hold the full EEPROM info or flash init size.
long CFimbrel::SetInitialParameter(unsigned char* in, unsigned short) {
    if (Kind() == kKindEeprom)
        m_eeprom.SetEepromInfo(in);
    else
        std::memcpy(m_flash.GetFlashInit(), in, CImgFlash::kFlashInitSize);
    return KIMG_OK;
}

long CFimbrel::GetKeyBounded(unsigned short id, unsigned char* out, unsigned int* length, unsigned int capacity) {
    if (length == nullptr) return KIMG_FAILED;
    // Key-pool images are read into the EEPROM image's list.
    const bool eeprom = Kind() == kKindEeprom || Kind() == kKindKeyPool;
    const CKeyMapObj* key = FindListKey(eeprom ? m_eeprom.GetKeyItem() : m_flash.GetPool().GetKeyList(), id);
    if (key == nullptr) return KIMG_FAILED;
    // A zero request becomes the key size, cut to capacity; a nonzero request is used as given, so
    // capacity limits only the zero case. Example: an 80-byte key with *length 0 and capacity 64
    // gives *length 64, and 64 bytes are copied.
    if (*length == 0) *length = std::min(key->GetSize(), capacity);
    // With out null, only the size is reported.
    if (out == nullptr) return KIMG_OK;
    // Never past the key's data: what the key lacks of a longer request reads as zero.
    const unsigned int n = std::min(*length, key->GetSize());
    std::memcpy(out, key->GetData(), n);
    // Example: a 3-byte key with *length 8 gets 3 bytes copied and 5 zeroed.
    std::memset(out + n, 0, *length - n);
    return KIMG_OK;
}

long CFimbrel::GetKeyContext(unsigned short id, unsigned char* out, unsigned int* length) {
    // With no capacity limit, a zero request returns the whole key.
    return GetKeyBounded(id, out, length, UINT32_MAX);
}

long CFimbrel::GetDeviceName(unsigned char* out) {
    unsigned int n = 0;
    return GetKeyBounded(ECK_KEY_DEVICE_NAME, out, &n, ECK_DEVICE_NAME_SIZE);
}

long CFimbrel::GetDeviceAddress(unsigned char* out) {
    unsigned int n = 0;
    return GetKeyBounded(ECK_KEY_ADDRESS, out, &n, ECK_ADDRESS_SIZE);
}

long CFimbrel::GetECKVersion(unsigned char* out) {
    // The version is read at this fixed length, and a shorter key is padded with zeros.
    unsigned int n = ECK_VERSION_MIN_SIZE;
    return GetKeyContext(ECK_KEY_VERSION, out, &n);
}

long CFimbrel::GetBLEParam(unsigned char* out) {
    // The whole key is read, however long; out must have room for it.
    unsigned int n = 0;
    return GetKeyContext(ECK_KEY_BLE_PARAM, out, &n);
}

long CFimbrel::GetClockConfig(unsigned char* out, unsigned int* length) {
    return GetKeyContext(ECK_KEY_CLOCK_CONFIG, out, length);
}

long CFimbrel::GetRFCRegisterInit(unsigned char* out, unsigned int* length) {
    return GetKeyContext(ECK_KEY_RF_REGISTER_INIT, out, length);
}

long CFimbrel::GetExtraSettings(unsigned char* out, unsigned int* length) {
    return GetKeyContext(ECK_KEY_EXTRA_SETTINGS, out, length);
}

long CFimbrel::GetTxPowerTable(unsigned char* out, unsigned int* length) {
    return GetKeyContext(ECK_KEY_TX_POWER_TABLE, out, length);
}

long CFimbrel::GetDACGainConfig(unsigned char* out, unsigned int* length) {
    return GetKeyContext(ECK_KEY_DAC_GAIN_CONFIG, out, length);
}

long CFimbrel::GetTemperatureConfig(unsigned char* out, unsigned int* length) {
    return GetKeyContext(ECK_KEY_TEMPERATURE, out, length);
}

long CFimbrel::GetCDCDebug(unsigned char* out, unsigned int* length) {
    return GetKeyContext(ECK_KEY_CODEC_DEBUG, out, length);
}

long CFimbrel::GetTopUserConfig(unsigned char* out, unsigned int* length) {
    return GetKeyContext(ECK_KEY_TOP_USER_CONFIG, out, length);
}

long CFimbrel::GetCodecParam(unsigned char* out, unsigned int* length) {
    if (out == nullptr || length == nullptr) return KIMG_FAILED;
    *length = kCodecConfigSize;
    long result = GetKeyContext(ECK_KEY_CODEC_CONFIG, out, length);
    if (result != 0) {
        Debug("ERROR: Get codec config is failed.\n");
        return result;
    }
    unsigned int n = 0;
    // The debug key is sized by itself through a zero request and cut at its capacity. Example: a
    // 20-byte debug key gives *length 24.
    result = GetKeyBounded(ECK_KEY_CODEC_DEBUG, out + kCodecConfigSize, &n, ECK_CODEC_DEBUG_SIZE);
    if (result != 0) {
        Debug("ERROR: Get codec debug is failed.\n");
        return result;
    }
    *length += n;
    return KIMG_OK;
}

long CFimbrel::GetDeviceNameEx(unsigned char* out, unsigned char* length, bool convert) {
    if (out == nullptr) return KIMG_FAILED;
    unsigned int n = 0;
    const long result = GetKeyBounded(ECK_KEY_DEVICE_NAME, out, &n, ECK_DEVICE_NAME_SIZE);
    // n is at most 64, so it fits the byte.
    if (length != nullptr) *length = static_cast<unsigned char>(n);
    if (convert) {
        // The name may fill all 64 bytes: convert a terminated copy.
        char text[ECK_DEVICE_NAME_SIZE + 1] = {};
        std::memcpy(text, out, ECK_DEVICE_NAME_SIZE);
        // The converted text may exceed 64 bytes; only its first 64 are kept.
        const std::string ansi = Utf8ToAnsi(text);
        const size_t kept = std::min<size_t>(ansi.size(), ECK_DEVICE_NAME_SIZE);
        std::memset(out, 0, ECK_DEVICE_NAME_SIZE);
        std::memcpy(out, ansi.data(), kept);
        // A full 64-byte key keeps length 64 whatever the converted length; a shorter key reports
        // the converted text's length.
        if (length != nullptr) *length = static_cast<unsigned char>(n == ECK_DEVICE_NAME_SIZE ? n : kept);
    }
    return result;
}

long CFimbrel::BackupKeyContext(unsigned short, char*) { return KIMG_FAILED; }

unsigned int CFimbrel::GetImageSize() const {
    // EEPROM images report their own length; every other kind asks the flash object.
    return Kind() == kKindEeprom ? m_eeprom.GetImageLength() : m_flash.GetImageSize();
}

unsigned short CFimbrel::GetChipType() {
    return Kind() == kKindEeprom ? m_eeprom.GetChipSelectMask() : m_flash.GetFlsHeader().GetEncrypt();
}

unsigned int CFimbrel::GetDeviceSize() {
    if (Kind() == kKindEeprom) return m_eeprom.GetEepromSize();
    // Firmware images report the fixed whole-flash size rather than a header value.
    if (Kind() == kKindFirmware) return kWholeFlashSize;
    return m_flash.GetFlsHeader().GetDeviceSize();
}

unsigned char CFimbrel::GetDeviceType() {
    // EEPROM and firmware images report their kind value (2 or 3) as the device type.
    if (Kind() == kKindEeprom || Kind() == kKindFirmware) return Kind();
    return m_flash.GetFlsHeader().GetDeviceType();
}

unsigned short CFimbrel::GetImageVersion() {
    return Kind() == kKindEeprom ? m_eeprom.GeteepROMVersion(false) : m_flash.GetFlsHeader().GetVersion(false);
}
