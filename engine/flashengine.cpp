/*
 * Wraps one CLodFlash image object, owned from construction until Destory. Loading, saving,
 * splitting and version queries are forwarded to it, its long results are turned into int, and the
 * answer is 1 when it is missing. Boot configuration records are parsed and packed as fixed files
 * under the temp folder. Each file is described by a BootRecordFile that pairs it with CRawInfo
 * member functions, a pack length and failure texts for the image library's last error. Paths
 * handed back to callers are copied with CopyText into buffers of CShdFolder::kMaxPath bytes or
 * the boot configuration's path size.
 */
#include "engine/flashengine.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "basalt/basalt.h"
#include "image/fimbrel.h"
#include "platform/fileutil.h"

namespace {

// These paths are relative to the temp folder; TempPath turns one into a full path on each call.
constexpr char kRestoreKeyFile[] = "ECK\\key.bin";
constexpr char kDeviceProtectFile[] = "protect.bin";
constexpr char kBootConfigFile[] = "BootCfg\\bootcfg.bin";
constexpr char kFlashmapFile[] = "BootCfg\\flashmap.bin";
constexpr char kRegisterFile[] = "BootCfg\\register.bin";
constexpr char kRemapFile[] = "BootCfg\\remap.bin";
constexpr char kProtectFile[] = "BootCfg\\protect.bin";

// The lengths the pack calls hand the image library with the caller's record.
constexpr unsigned kFlashmapPackLength = 1024;
constexpr unsigned kRegisterPackLength = sizeof(KSYS_BOOT_REGISTER_INFO);
constexpr unsigned kRemapPackLength = sizeof(KSYS_BOOT_REMAP_INFO);
// The protect record is packed as a whole sector rather than at its struct size.
constexpr unsigned kProtectPackLength = KSYS_SECTOR_SIZE;

// Parts of a boot configuration file that have a name record.
constexpr unsigned char kBootCfgNamedParts = 4;

// The version output: three text fields of 20 bytes; the version key's id and time.
constexpr unsigned kTextField = 20;
// GetECKVersion's out needs 60 bytes: version text, key id and key time, each in its own 20-byte
// field.
constexpr unsigned kVersionOut = 3 * kTextField;
// In the key, the id occupies bytes 2 to 9 and the time bytes 10 to 28.
constexpr unsigned kKeyIdAt = 2;
constexpr unsigned kKeyIdSize = 8;
constexpr unsigned kKeyTimeAt = 10;
constexpr unsigned kKeyTimeSize = 19;

constexpr long kFailed = 1;

// Callers treat an empty result as having no temp path and fail.
std::string TempPath(const char* relative) { return CShdFolder::KShd_GetTempFilePath(relative); }

// text (cut to fit, zero-terminated) into a buffer of size bytes.
void CopyText(char* out, size_t size, const std::string& text) {
    // Keeps one byte for the terminator, so a 25-character text copied into 20 bytes keeps 19
    // characters. size must be at least 1.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The cast turns a negative char into 128 or more, so it fails the check instead of indexing below
// the table.
bool IsPartitionIndex(char index) { return static_cast<unsigned char>(index) < KSYS_PARTITION_COUNT; }

// The version key (two version bytes, eight id characters, a 19-character time) as the partition
// version layout: version text at 0, id at 20, time at 40, each field zero-terminated.
void VersionKeyTexts(const unsigned char* key, char* out) {
    // Zeroing first terminates the id and the time, which are copied without terminators. The id's
    // terminator falls at byte 28 and the time's at byte 59, both inside their 20-byte fields.
    std::memset(out, 0, kVersionOut);
    CopyText(out, kTextField, KXCommGetVersionEx(key, ECK_VERSION_MIN_SIZE));
    std::memcpy(out + kTextField, key + kKeyIdAt, kKeyIdSize);
    std::memcpy(out + 2 * kTextField, key + kKeyTimeAt, kKeyTimeSize);
}

// result, with text sent to the image library's last error when it is a failure.
int Reported(long result, const char* text) {
    // Success passes through silently; a nonzero result also records text.
    if (result != 0) KIMG_ERROR_TRACE("%s", text);
    return static_cast<int>(result);
}

}  // namespace

CFlashEngine::CFlashEngine() : m_lodFlash(new CLodFlash()) {}

CFlashEngine::~CFlashEngine() { Destory(); }

// Deleting a null pointer does nothing, so calling this again explicitly or from the destructor
// still returns 0.
int CFlashEngine::Destory() {
    delete m_lodFlash;
    m_lodFlash = nullptr;
    return 0;
}

int CFlashEngine::InitFile() { return m_lodFlash ? static_cast<int>(m_lodFlash->Initial()) : kFailed; }

// The char type is passed through unsigned char, so values above 127 reach the image library
// unchanged rather than sign-extended.
int CFlashEngine::LoadFile(char* path, char type) {
    if (m_lodFlash == nullptr) return kFailed;
    return static_cast<int>(m_lodFlash->LoadFile(path, static_cast<unsigned char>(type)));
}

int CFlashEngine::parseFile(char* path, char type) { return LoadFile(path, type); }

// A non-empty path stores the image there. A null or empty path goes to GetFile instead, with that
// same path.
int CFlashEngine::SaveFile(char* path) {
    if (m_lodFlash == nullptr) return kFailed;
    if (path != nullptr && *path != '\0') return static_cast<int>(m_lodFlash->StoreFile(path));
    return static_cast<int>(m_lodFlash->GetFile(path));
}

int CFlashEngine::SaveFileCRC(char* path) {
    return m_lodFlash ? static_cast<int>(m_lodFlash->AddFileCRC(path)) : kFailed;
}

int CFlashEngine::SaveFileEncryptUserCode(char* path) {
    return m_lodFlash ? static_cast<int>(m_lodFlash->WriteFileEncryptUserCode(path)) : kFailed;
}

int CFlashEngine::SaveFileEncryptRandom(char* path) {
    return m_lodFlash ? static_cast<int>(m_lodFlash->WriteFileEncryptRandom(path)) : kFailed;
}

int CFlashEngine::SaveFileOta(char* path) {
    return m_lodFlash ? static_cast<int>(m_lodFlash->StoreFileOta(path)) : kFailed;
}

int CFlashEngine::SplitFileOta(char* path, char* folder) {
    return m_lodFlash ? static_cast<int>(m_lodFlash->ParseFileOta(path, folder)) : kFailed;
}

int CFlashEngine::SplitPartFiles(char* path, char* folder) {
    return m_lodFlash ? static_cast<int>(m_lodFlash->SplitPartFiles(path, folder)) : kFailed;
}

// Both restore-key calls use the same temp file, so a save followed by a parse round-trips through
// it.
int CFlashEngine::SaveRestoreKey(unsigned char* record) {
    const std::string path = TempPath(kRestoreKeyFile);
    if (m_lodFlash == nullptr || path.empty()) return kFailed;
    return static_cast<int>(m_lodFlash->SaveRestroeKey(record, path.c_str()));
}

int CFlashEngine::ParseRestoreKey(unsigned char* record) {
    const std::string path = TempPath(kRestoreKeyFile);
    if (m_lodFlash == nullptr || path.empty()) return kFailed;
    return static_cast<int>(m_lodFlash->ParseRestroeKey(record, path.c_str()));
}

unsigned int CFlashEngine::GetFileSize(char* path) {
    if (m_lodFlash == nullptr || path == nullptr) return 0;
    return m_lodFlash->GetFileSize(path);
}

// Overloaded on char: a partition index selects this version and a char* path the one above. An
// out-of-range index gives 0.
unsigned int CFlashEngine::GetFileSize(char index) {
    if (m_lodFlash == nullptr || !IsPartitionIndex(index)) return 0;
    return m_lodFlash->GetPartitionData()->raw[static_cast<unsigned char>(index)].length;
}

// Returns the raw entry's capacity field, or 0 for a bad index.
unsigned short CFlashEngine::GetFileSectorNum(char index) {
    if (m_lodFlash == nullptr || !IsPartitionIndex(index)) return 0;
    return m_lodFlash->GetPartitionData()->raw[static_cast<unsigned char>(index)].capacity;
}

int CFlashEngine::GetFileVersion(char* path, char type, char* out, char kind) {
    const auto t = static_cast<unsigned char>(type);
    if (m_lodFlash == nullptr || out == nullptr) return kFailed;
    // With a file, the version comes from that file, and only for types up to LOAD_TYPE_MBT.
    if (path != nullptr) {
        if (t > LOAD_TYPE_MBT) return kFailed;
        return static_cast<int>(m_lodFlash->GetFileVersion(path, t, out));
    }
    // Without a file the loaded image answers. LOAD_TYPE_FLASH puts the project version at 0, the
    // character '0' at 20 and the modify time at 40. Both no-file branches return 1 after filling
    // out.
    if (t == LOAD_TYPE_FLASH) {
        const KSYS_FIRMWARE_INFO* fw = m_lodFlash->GetFirmwareInfo();
        fw->getProjectVersion(out, false);
        out[kTextField] = '0';
        fw->getModifyTime(out + 2 * kTextField);
        return kFailed;
    }
    if (t > LOAD_TYPE_FLASH) return kFailed;
    // Types above LOAD_TYPE_ECK are shifted by three before CHECK_DSP_MBT picks the raw entry, and
    // kind selects which of its versions are written.
    const unsigned char index = m_lodFlash->CHECK_DSP_MBT(t <= LOAD_TYPE_ECK ? t : static_cast<unsigned char>(t + 3));
    m_lodFlash->GetPartitionData()->raw[index].getAllVersion(out, false, static_cast<unsigned char>(kind));
    return kFailed;
}

void* CFlashEngine::GetFirmwareInfo() { return m_lodFlash ? m_lodFlash->GetFirmwareInfo() : nullptr; }

void* CFlashEngine::GetPartitionData() { return m_lodFlash ? m_lodFlash->GetPartitionData() : nullptr; }

// Returns 0 for a valid index even when out is null or the image has no path for it; out is left
// untouched in those cases.
int CFlashEngine::GetTempFilePath(char index, char* out) {
    if (m_lodFlash == nullptr || !IsPartitionIndex(index)) return kFailed;
    const char* path = m_lodFlash->getPartitionPath(static_cast<unsigned char>(index));
    if (out != nullptr && path != nullptr) CopyText(out, CShdFolder::kMaxPath, path);
    return 0;
}

// A null name fails. An empty created path or a null out returns 0 with nothing copied.
int CFlashEngine::CreateFilePath(char* name, char* out) {
    if (name == nullptr) return kFailed;
    const std::string path = CShdFolder::KShd_CreateFile(name, true);
    if (path.empty() || out == nullptr) return 0;
    // A path that does not fit the caller's buffer is not handed out cut.
    if (path.size() >= CShdFolder::kMaxPath) return kFailed;
    CopyText(out, CShdFolder::kMaxPath, path);
    return 0;
}

int CFlashEngine::GetECKVersion(char* path, char* out) {
    if (path == nullptr || out == nullptr) return kFailed;
    CFiWrite image;
    // A load failure traces the path and returns the load's own result.
    if (long r = image.Load(path)) {
        KIMG_ERROR_TRACE("Load %s is failed.", path);
        return static_cast<int>(r);
    }
    // Zeroed so that any key bytes GetVesion leaves unset read as zero in the copied fields.
    unsigned char key[ECK_VERSION_BUFFER_SIZE] = {};
    if (long r = image.GetVesion(key)) return Reported(r, "Get Version failed.");
    VersionKeyTexts(key, out);
    return 0;
}

namespace {

// A boot record file of the boot configuration's folder, with the image library's calls on it.
struct BootRecordFile {
    // Path relative to the temp folder.
    const char* file;
    // These are CRawInfo member pointers but are called on a CLodFlash, which therefore must
    // derive from CRawInfo.
    long (CRawInfo::*parse)(const char*, uint8_t*);
    long (CRawInfo::*pack)(const char*, const uint8_t*, unsigned int);
    // Length handed to the pack routine along with the caller's buffer.
    unsigned packLength;
    const char* parseFailed;
    const char* packFailed;
};

// The flashmap record is packed as 1024 bytes.
constexpr BootRecordFile kFlashmapRecord{kFlashmapFile,
                                         &CRawInfo::rawParseFlashmapInfo,
                                         &CRawInfo::rawPackFlashmapInfo,
                                         kFlashmapPackLength,
                                         "Parse boot flashmap info failed.",
                                         "Pack boot flashmap info failed."};
constexpr BootRecordFile kRegisterRecord{kRegisterFile,
                                         &CRawInfo::rawParseRegisterInfo,
                                         &CRawInfo::rawPackRegisterInfo,
                                         kRegisterPackLength,
                                         "Parse boot register info failed.",
                                         "Pack boot register info failed."};
constexpr BootRecordFile kRemapRecord{kRemapFile,
                                      &CRawInfo::rawParseRemapInfo,
                                      &CRawInfo::rawPackRemapInfo,
                                      kRemapPackLength,
                                      "Parse boot remap info failed.",
                                      "Pack boot remap info failed."};
constexpr BootRecordFile kProtectRecord{kProtectFile,
                                        &CRawInfo::rawParseProtectInfo,
                                        &CRawInfo::rawPackProtectInfo,
                                        kProtectPackLength,
                                        "Parse boot protect info failed.",
                                        "Pack boot protect info failed."};

// The record file parsed into buf (when not null).
int ParseRecord(CLodFlash* lod, const BootRecordFile& f, unsigned char* buf) {
    // Builds the full path at each call and returns the parse result, reporting parseFailed when
    // it is nonzero.
    if (lod == nullptr) return kFailed;
    return Reported((lod->*f.parse)(TempPath(f.file).c_str(), buf), f.parseFailed);
}

// The record file written from buf.
int PackRecord(CLodFlash* lod, const BootRecordFile& f, const char* file, unsigned char* buf) {
    // file is passed apart from f.file so a record's pack routine can write a different file, as
    // UpdateProtectInfo does.
    if (lod == nullptr) return kFailed;
    return Reported((lod->*f.pack)(TempPath(file).c_str(), buf, f.packLength), f.packFailed);
}

}  // namespace

int CFlashEngine::ParseFlashmapInfo(unsigned char* buf) { return ParseRecord(m_lodFlash, kFlashmapRecord, buf); }

int CFlashEngine::PackFlashmapInfo(unsigned char* buf) {
    return PackRecord(m_lodFlash, kFlashmapRecord, kFlashmapRecord.file, buf);
}

int CFlashEngine::ParseRegisterInfo(unsigned char* buf) { return ParseRecord(m_lodFlash, kRegisterRecord, buf); }

int CFlashEngine::PackRegisterInfo(unsigned char* buf) {
    return PackRecord(m_lodFlash, kRegisterRecord, kRegisterRecord.file, buf);
}

int CFlashEngine::ParseRemapInfo(unsigned char* buf) { return ParseRecord(m_lodFlash, kRemapRecord, buf); }

int CFlashEngine::PackRemapInfo(unsigned char* buf) { return PackRecord(m_lodFlash, kRemapRecord, kRemapRecord.file, buf); }

int CFlashEngine::ParseProtectInfo(unsigned char* buf) { return ParseRecord(m_lodFlash, kProtectRecord, buf); }

int CFlashEngine::PackProtectInfo(unsigned char* buf) {
    return PackRecord(m_lodFlash, kProtectRecord, kProtectRecord.file, buf);
}

int CFlashEngine::UpdateProtectInfo(unsigned char* record) {
    if (m_lodFlash == nullptr || record == nullptr) return kFailed;
    // Removes the old device protect file first, so a failed pack leaves no stale copy.
    plat::RemoveFile(TempPath(kDeviceProtectFile));
    CRawEncrypt encrypt;
    // record goes to a fresh CRawEncrypt's UpdateCurrentConfig before it is packed.
    encrypt.UpdateCurrentConfig(reinterpret_cast<KSYS_BOOT_PROTECT_INFO*>(record));
    // The device's own protect file, which the next image build prefers.
    return PackRecord(m_lodFlash, kProtectRecord, kDeviceProtectFile, record);
}

namespace {

// The boot configuration's path in a buffer of the room the image library's calls take.
struct BootConfigPath {
    // Cut to kPathSize bytes with a terminator, the room the rawBoot calls take.
    BootConfigPath() { CopyText(text, sizeof text, TempPath(kBootConfigFile)); }
    char text[CRawBootCfg::kPathSize];
};

}  // namespace

int CFlashEngine::PackBootConfig() {
    if (m_lodFlash == nullptr) return kFailed;
    BootConfigPath path;
    return Reported(m_lodFlash->rawBootPack(path.text), "Pack boot config failed.");
}

int CFlashEngine::PackBootConfigFlashmap() {
    if (m_lodFlash == nullptr) return kFailed;
    BootConfigPath path;
    return Reported(m_lodFlash->rawBootPackFlashmap(path.text), "Pack boot config failed.");
}

int CFlashEngine::ParseBootConfig() {
    if (m_lodFlash == nullptr) return kFailed;
    BootConfigPath path;
    // The protect file is parsed, into no buffer, only after the boot configuration parses
    // successfully.
    if (int r = Reported(m_lodFlash->rawBootParse(path.text), "Parse boot config failed.")) return r;
    return ParseProtectInfo(nullptr);
}

int CFlashEngine::PackBootCfgFileNameInfo(char* path, unsigned char index) {
    return m_lodFlash ? static_cast<int>(m_lodFlash->PackBootFileNameInfo(path, index)) : kFailed;
}

char* CFlashEngine::GetBootCfgFileName(unsigned char index) {
    // Only indexes 0 to 3 have a name record; any other index gives null.
    if (m_lodFlash == nullptr || index >= kBootCfgNamedParts) return nullptr;
    return m_lodFlash->GetBootFileName(index);
}

// Always returns 1, as do SplitFile and parseDSPFile.
int CFlashEngine::CreateEncryptData() { return kFailed; }

int CFlashEngine::SplitFile(char*, char, char*) { return kFailed; }

int CFlashEngine::parseDSPFile(char*, char*) { return kFailed; }

// Forwards to parseDSPFile, so it also returns 1.
int CFlashEngine::parseECKFile(char* path, char* out) { return parseDSPFile(path, out); }
