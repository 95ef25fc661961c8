/*
 * Wraps one held image object behind int results. Loads replace the held image only when they
 * succeed. Getters and setters forward to the held image and trace their failures, and
 * GetRestoreKey gathers six keys into a CRC-sealed record. SaveNewImage loads src and dst into two
 * local images, copies or sets the chosen keys between them and saves the one written to. While an
 * image is held, it first points dst at a new temp copy.
 */
#include "engine/eckengine.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "basalt/basalt.h"
#include "engine/modulepath.h"
#include "image/fimbrel.h"
#include "internal/crc.h"
#include "internal/textconv.h"
#include "platform/byteorder.h"
#include "platform/fileutil.h"
#include "platform/random.h"

namespace {

// The result for a missing image or argument, and for failures that have no library result.
constexpr int kFailed = 1;
// Room of a converted name: its UTF-8 bytes are cut before the character that does not fit.
constexpr unsigned kNameBufferSize = 128;
// The name part of the user changed name record; its last byte is kept.
constexpr unsigned kUserNameSize = ECK_USER_NAME_RECORD_SIZE - 1;
// The new key image files of SaveNewImage: "w<n>.kfi", n below this.
constexpr int kNewImageNumbers = 254;
// The Tx power table's 16-bit value SaveNewImage hands out.
constexpr unsigned kTxValueAt = 18;
// The CRC covers every byte of the record ahead of its crc16 field.
constexpr unsigned kRestoreKeyCrcAt = offsetof(KSYS_RESTORE_KEY_INFO, crc16);

// The text is traced only on failure and the result is passed through unchanged, so callers can
// return it directly.
int Reported(long result, const char* text) {
    if (result != 0) KIMG_ERROR_TRACE("%s", text);
    return static_cast<int>(result);
}

// Reads the user changed name record (65 bytes) into record; 0 or the read's result.
long ReadUserNameRecord(CFiWrite& image, unsigned char* record, unsigned short wanted) {
    // The pointer handed over points to a local copy, so the caller's wanted value is never
    // changed by the read.
    unsigned short n = wanted;
    return image.GetUserChangedName(record, &n, ECK_USER_NAME_RECORD_SIZE);
}

}  // namespace

// Params are the member's own parameter types and Args are deduced apart from them, so arguments
// convert at the call; with no image held, the member is never called.
template <typename... Params, typename... Args>
int CECKEngine::_held(long (CFiWrite::*op)(Params...), const char* failed, Args... args) {
    return m_image != nullptr ? Reported((m_image->*op)(args...), failed) : kFailed;
}

CECKEngine::CECKEngine() : m_image(nullptr) {}

CECKEngine::~CECKEngine() { Destory(); }

// Leaves m_image null, so a later call or the destructor deletes nothing twice.
void CECKEngine::Destory() {
    delete m_image;
    m_image = nullptr;
}

void CECKEngine::GetError(char* out) {
    if (out != nullptr) KIMG_GetLastError(out);
}

// The new image is loaded before the old one is released, so a failed load can still drop the old
// one.
int CECKEngine::_loadImage(char* path, bool pool) {
    if (path == nullptr) return kFailed;
    auto* image = new CFiWrite();
    // pool chooses the SS pool loader instead of the key image loader.
    const long result = pool ? image->LoadSS(path) : image->Load(path);
    if (result != 0) {
        KIMG_ERROR_TRACE("Load %s is failed.", path);
        delete image;
        // A failed load also drops the image held before it, so none is held afterwards.
        Destory();
        return static_cast<int>(result);
    }
    Destory();
    m_image = image;
    return 0;
}

int CECKEngine::LoadImageA(char* path) { return _loadImage(path, false); }

int CECKEngine::LoadImageSS(char* path) { return _loadImage(path, true); }

// SaveImage's result is passed through without a trace, unlike most calls here.
int CECKEngine::SaveImage(char* path) {
    if (path == nullptr || m_image == nullptr) return kFailed;
    return static_cast<int>(m_image->SaveImage(path));
}

int CECKEngine::GetECKVersion(unsigned char* out) {
    if (m_image == nullptr || out == nullptr) return kFailed;
    // The raw version bytes are read first; their start is then overwritten with text made from
    // them.
    if (int r = Reported(m_image->GetVesion(out), "Get Version failed.")) return r;
    // The text of the two version bytes over their start, without a terminator.
    const std::string text = KXCommGetVersionEx(out, ECK_VERSION_MIN_SIZE);
    // The copy is capped at the buffer size and adds no terminator, so bytes past the text keep
    // the raw data.
    std::memcpy(out, text.data(), std::min<size_t>(text.size(), ECK_VERSION_BUFFER_SIZE));
    return 0;
}

int CECKEngine::GetDeviceName(char* out) {
    if (m_image == nullptr) return kFailed;
    // n starts at the full name size and serves as both the length wanted and the room given.
    unsigned short n = ECK_DEVICE_NAME_SIZE;
    return Reported(m_image->GetDeviceName(reinterpret_cast<unsigned char*>(out), &n, ECK_DEVICE_NAME_SIZE),
                    "Get device name failed.");
}

int CECKEngine::GetUserChangedName(char* out) {
    if (m_image == nullptr) return kFailed;
    unsigned char record[ECK_USER_NAME_RECORD_SIZE] = {};
    // Asks only for the name part; a failed read returns before out is touched.
    if (int r = Reported(ReadUserNameRecord(*m_image, record, kUserNameSize), "Get user chanaged name failed."))
        return r;
    if (out != nullptr) std::memcpy(out, record, kUserNameSize);
    return 0;
}

int CECKEngine::GetUserChangedNameEx(char* out) {
    if (m_image == nullptr) return kFailed;
    unsigned char record[ECK_USER_NAME_RECORD_SIZE] = {};
    // Asks for the whole record; whatever the result, the name part of the zero-started record is
    // copied to out.
    const int r =
        Reported(ReadUserNameRecord(*m_image, record, ECK_USER_NAME_RECORD_SIZE), "Get user chanaged name failed.");
    if (out != nullptr) std::memcpy(out, record, kUserNameSize);
    return r;
}

int CECKEngine::GetDeviceAddress(unsigned char* out, unsigned int* length) {
    if (m_image == nullptr) return kFailed;
    // The image library's second argument holds two file offsets, not a length.
    unsigned int where[2] = {};
    if (int r = Reported(m_image->GetAddress(out, where), "Get address failed.")) return r;
    // The length handed back is the fixed address size, not a value from the library.
    if (length != nullptr) *length = ECK_ADDRESS_SIZE;
    return 0;
}

int CECKEngine::GetOffset(unsigned char* out) {
    return _held(&CFiWrite::GetOffset, "Get offset failed.", out);
}

int CECKEngine::GetTxPowerTable(unsigned char* out) {
    return _held(&CFiWrite::GetTxPowerTable, "Get TxPowerTable failed.", out);
}

int CECKEngine::GetPOP(unsigned char* out) {
    return _held(&CFiWrite::GetDACOffset, "Get POP failed.", out);
}

int CECKEngine::GetTemperature(unsigned char* out, unsigned int* form) {
    return _held(&CFiWrite::GetTemperature, "Get Temperature failed.", out, form);
}

int CECKEngine::GetCodecDebug(unsigned char* out) {
    return _held(&CFiWrite::GetCodecDebug, "Get CodecDebug failed.", out);
}

int CECKEngine::GetTopUserConfig(unsigned char* out) {
    return _held(&CFiWrite::GetTopUserConfig, "Get TopUserConfig failed.", out);
}

int CECKEngine::GetSingleKey(unsigned short id, unsigned char* out, unsigned short* length, unsigned int capacity) {
    return _held(&CFiWrite::GetSingleKey, "Get key failed.", id, out, length, capacity);
}

// With no image held the record is still built: every key zero, every present flag 0, magic and
// CRC set.
void CECKEngine::GetRestoreKey(unsigned char* out) {
    if (out == nullptr) return;
    KSYS_RESTORE_KEY_INFO record;
    std::memset(&record, 0, sizeof record);
    if (m_image != nullptr) {
        unsigned int form = 0;
        // The entries follow the order of the present flags; braced initialisers run left to
        // right, and every read runs even after an earlier one fails.
        const long results[KSYS_RESTORE_KEY_FLAGS] = {
            Reported(m_image->GetAddress(record.address, nullptr), "Get address failed."),
            GetUserChangedNameEx(reinterpret_cast<char*>(record.userName)),
            Reported(m_image->GetTemperature(record.temperature, &form), "Get Temperature failed."),
            Reported(m_image->GetTxPowerTable(record.txPowerTable), "Get TxPowerTable failed."),
            Reported(m_image->GetOffset(record.offset), "Get offset failed."),
            Reported(m_image->GetTopUserConfig(record.topUserConfig), "Get TopUserConfig failed."),
        };
        // Flag i is 1 exactly when read i gave 0.
        for (unsigned i = 0; i < KSYS_RESTORE_KEY_FLAGS; ++i) record.present[i] = results[i] == 0 ? 1 : 0;
    }
    record.magic = KSYS_BOOT_MAGIC;
    // Magic is set before the CRC is computed over the bytes ahead of crc16.
    record.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&record), kRestoreKeyCrcAt);
    std::memcpy(out, &record, sizeof record);
}

// All 128 bytes are zeroed first, so a null or empty name gives count 0 and an all-zero buffer.
unsigned short CECKEngine::_convertName(const char* name, unsigned char* name128) {
    std::memset(name128, 0, kNameBufferSize);
    int count = 0;
    if (name != nullptr && *name != '\0') AnsiToUtf8Bytes(name, &count, name128, kNameBufferSize);
    return static_cast<unsigned short>(count);
}

int CECKEngine::SetDeviceName(char* name) {
    if (m_image == nullptr) return kFailed;
    unsigned char text[kNameBufferSize];
    // The converted byte count, not the buffer size, is the length stored.
    const unsigned short n = _convertName(name, text);
    return Reported(m_image->SetDeviceName(text, n), "Set device name failed.");
}

int CECKEngine::SetUserChangedName(char* name) {
    if (m_image == nullptr) return kFailed;
    unsigned char text[kNameBufferSize];
    const unsigned short n = _convertName(name, text);
    return Reported(m_image->SetUserChangedName(text, n), "Set user chanaged name failed.");
}

int CECKEngine::SetUserChangedNameEx(char* name) {
    if (m_image == nullptr) return kFailed;
    unsigned char record[ECK_USER_NAME_RECORD_SIZE] = {};
    // If the read fails the record starts again from zeros, so the kept last byte becomes 0.
    if (ReadUserNameRecord(*m_image, record, ECK_USER_NAME_RECORD_SIZE) != 0) {
        KIMG_ERROR_TRACE("Get user chanaged name failed.");
        std::memset(record, 0, sizeof record);
    }
    // Cut at the name part, before a character that does not fit whole.
    std::memset(record, 0, kUserNameSize);
    int count = 0;
    // Conversion is bounded by the 64-byte name part, so it cannot reach the kept last byte.
    if (name != nullptr && *name != '\0') AnsiToUtf8Bytes(name, &count, record, kUserNameSize);
    // The whole record goes back, the new name part together with the old last byte.
    return Reported(m_image->SetUserChangedName(record, ECK_USER_NAME_RECORD_SIZE), "Set user chanaged name failed.");
}

int CECKEngine::SetDeviceAddress(unsigned char* address) {
    return _held(&CFiWrite::SetAddress, "Set address failed.", address);
}

int CECKEngine::SetOffset(unsigned char* value) {
    return _held(&CFiWrite::SetOffset, "Set xtal failed.", value);
}

int CECKEngine::SetTxPowerTable(unsigned char* table) {
    return _held(&CFiWrite::SetTxPowerTable, "Set TxPowerTable failed.", table);
}

int CECKEngine::SetPOP(unsigned char* value) {
    return _held(&CFiWrite::SetDACOffset, "Set POP failed.", value);
}

int CECKEngine::SetTemperature(unsigned char* value, unsigned int length) {
    return _held(&CFiWrite::SetTemperature, "Set Temperature failed.", value, length);
}

int CECKEngine::SetCodecDebug(unsigned char* value) {
    return _held(&CFiWrite::SetCodecDebug, "Set CodecDebug failed.", value);
}

int CECKEngine::SetTopUserConfig(unsigned char* value) {
    return _held(&CFiWrite::SetTopUserConfig, "Set TopUserConfig failed.", value);
}

namespace {

// A new file of the program folder's temp holding a copy of the key image at from, for a save
// that must leave from as it is; its path, or empty when it cannot be made.
std::string NewImageCopy(const char* from) {
    // The number is taken modulo kNewImageNumbers, so names repeat across saves and an existing
    // file of that name is copied over.
    char name[32];
    std::snprintf(name, sizeof name, "w%d.kfi", plat::Rand() % kNewImageNumbers);
    const std::string path = GetTempDataPath(name);
    // A path that would not fit the caller's dst buffer is refused, because SaveNewImage copies it
    // into dst.
    if (path.empty() || path.size() >= CShdFolder::kMaxPath) return {};
    // The key image is saved into an existing file: the new one starts as the image it replaces.
    return plat::CopyFileOver(from, path) ? path : std::string();
}

// Loads path into image when path is given; 0 or the load's result, reported.
int LoadGiven(CFiWrite& image, const char* path) {
    // A missing path is no error; the image simply stays unloaded.
    if (path == nullptr) return 0;
    const long result = image.Load(path);
    if (result != 0) KIMG_ERROR_TRACE("Load %s is failed.", path);
    return static_cast<int>(result);
}

// A key read from `from` with get (when given) and written into `to` with set (when given);
// 0 or the failing call's result, reported with its text.
template <typename Get, typename Set>
int CopyKey(CFiWrite* from, CFiWrite* to, Get get, const char* getFailed, Set set, const char* setFailed) {
    // Without a source nothing is read and the zero-filled value is written; without a destination
    // only the read is done.
    if (from != nullptr)
        if (int r = Reported(get(*from), getFailed)) return r;
    return to != nullptr ? Reported(set(*to), setFailed) : 0;
}

}  // namespace

int CECKEngine::SaveNewImage(char* src, char* dst, bool copyAddress, unsigned char* addressOut, bool copyName,
                             unsigned char* nameOut, bool copyXtal, unsigned char* xtalOut, bool copyTx,
                             unsigned short* txOut, bool setAddress, unsigned char* address, bool setName,
                             char* name) {
    // Two local images, a for src and b for dst, both released on return whatever the result.
    CFiWrite a;
    CFiWrite b;
    if (int r = LoadGiven(a, src)) return r;
    if (int r = LoadGiven(b, dst)) return r;
    CFiWrite* from = src != nullptr ? &a : nullptr;
    CFiWrite* to = dst != nullptr ? &b : nullptr;
    // The image a value is set in: the destination when given, else the source.
    CFiWrite* target = to != nullptr ? to : from;

    if (copyAddress) {
        unsigned char value[ECK_ADDRESS_SIZE] = {};
        if (int r = CopyKey(
                from, to, [&](CFiWrite& w) { return w.GetAddress(value, nullptr); }, "Get address failed.",
                [&](CFiWrite& w) { return w.SetAddress(value); }, "Set address failed."))
            return r;
        if (addressOut != nullptr) std::memcpy(addressOut, value, sizeof value);
    } else if (setAddress && address != nullptr) {
        // Setting needs an image: with neither src nor dst this fails with 1, traced.
        if (target == nullptr) return Reported(kFailed, "Set address failed.");
        if (int r = Reported(target->SetAddress(address), "Set address failed.")) return r;
    }

    if (copyName) {
        unsigned char value[ECK_DEVICE_NAME_SIZE] = {};
        // Without a source nothing is read and an empty name is written.
        unsigned short n = src != nullptr ? ECK_DEVICE_NAME_SIZE : 0;
        if (int r = CopyKey(
                from, to, [&](CFiWrite& w) { return w.GetDeviceName(value, &n, sizeof value); },
                "Get device name failed.", [&](CFiWrite& w) { return w.SetDeviceName(value, n); },
                "Set device name failed."))
            return r;
        // Copies n bytes, the length the read left, or 0 without a source.
        if (nameOut != nullptr) std::memcpy(nameOut, value, n);
    } else if (setName && name != nullptr && target != nullptr) {
        unsigned char text[kNameBufferSize];
        const unsigned short n = _convertName(name, text);
        if (int r = Reported(target->SetDeviceName(text, n), "Set device name failed.")) return r;
    }

    if (copyXtal) {
        unsigned char value[ECK_CRYSTAL_OFFSET_SIZE] = {};
        if (int r = CopyKey(
                from, to, [&](CFiWrite& w) { return w.GetOffset(value); }, "Get xtal failed.",
                [&](CFiWrite& w) { return w.SetOffset(value); }, "Set xtal failed."))
            return r;
        if (xtalOut != nullptr) std::memcpy(xtalOut, value, sizeof value);
    }

    if (copyTx) {
        unsigned char value[ECK_TX_POWER_TABLE_SIZE] = {};
        if (int r = CopyKey(
                from, to, [&](CFiWrite& w) { return w.GetTxPowerTable(value); }, "Get TxPowerTable failed.",
                [&](CFiWrite& w) { return w.SetTxPowerTable(value); }, "Set TxPowerTable failed."))
            return r;
        // Only the 16-bit little-endian value at byte 18 of the table goes to txOut, not the
        // table.
        if (txOut != nullptr) *txOut = plat::LoadLe16(value + kTxValueAt);
    }

    // dst is redirected to the temp copy, so the save below writes there and the original dst file
    // stays as loaded.
    if (m_image != nullptr) {
        // The held image's file stays as it is: the result goes to a new file named in dst.
        const std::string path = dst != nullptr ? NewImageCopy(dst) : std::string();
        if (path.empty()) return Reported(kFailed, "Save image is failed.");
        // dst must hold CShdFolder::kMaxPath bytes; the path's length was checked below that, so
        // the copy fits with a terminator.
        std::memset(dst, 0, CShdFolder::kMaxPath);
        std::memcpy(dst, path.c_str(), path.size());
    }
    // The destination is saved when given, else the source back into src; with neither, nothing is
    // saved and 1 is returned.
    if (to != nullptr) return Reported(to->SaveImage(dst), "Save image is failed.");
    if (from != nullptr) return Reported(from->SaveImage(src), "Save image is failed.");
    return kFailed;
}
