// A whole-flash image taken apart: partition files, the boot configuration rebuilt from the boot
// records and a report of every partition's CRC-32; OTA packages of the builder's partitions.

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>

#include "basalt/shdfolder.h"
#include "basalt/shdtrace.h"
#include "basalt/xcomm.h"
#include "image/errorline.h"
#include "image/flash/lodflash.h"
#include "image/imagefile.h"
#include "image/kimgtrace.h"
#include "internal/crc.h"
#include "image/records/rawencrypt.h"
#include "image/records/recordtext.h"
#include "image/loadorlog.h"
#include "platform/bounds.h"
#include "platform/clock.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"

namespace {

// Traced before and after the partition listing in _splitPart and once more when SplitPartFiles
// finishes, so the trace shows where each split ends.
constexpr const char* kSplitBanner = "\n******************************* SPLIT PART FILE **************************\n";
constexpr const char* kReportName = "Report.txt";
constexpr const char* kBackupFolder = "b_section";
constexpr const char* kBackupPrefix = "b_";
// The longest name a split keeps from the file-name record. SplitFileName cuts to it before it
// checks the extension, so an added ".bin" or ".kfi" can make the final name up to four characters
// longer.
constexpr size_t kNameChars = sizeof(KSYS_FILE_NAME::name);
constexpr size_t kExtensionChars = 4;
// The random-scramble bits sit four bits up in scrambleFlags. Shifted down and masked with
// kPartMask, they give one bit for each of partition indexes 0-2.
constexpr unsigned kRandomShift = 4;
constexpr uint8_t kPartMask = 0x07;

// The boot area below the first partition: every record file is cut from it.
constexpr uint32_t kBootAreaEnd = CRawInfo::kFirstPartitionAddress;
// Slots handed to __getBootPoolPath. The record file has no slot and goes to a temporary BootCfg
// path instead.
constexpr int kBootProtectPart = 0;
constexpr int kBootRegisterPart = 1;
constexpr int kBootRemapPart = 2;
constexpr int kBootWidgetPart = 3;
// Each size is cut from the image at its record address. For example, remap starts at 0x5000 and
// its 8192 bytes end at 0x7000, where the widget begins.
constexpr uint32_t kProtectFileSize = 4096;
constexpr uint32_t kRecordFileSize = 4096;
constexpr uint32_t kRegisterFileSize = 4096;
constexpr uint32_t kRemapFileSize = 8192;

// True for the second copies; their files get the b_ prefix and go to the b_section folder.
bool IsBackup(unsigned index) { return index >= KSYS_PARTITION_TOP_BACKUP && index <= KSYS_PARTITION_DSP_BACKUP; }

// A file-name record counts only when its crc16 matches the CRC-16 of every byte before that
// field. An unsealed record's name and length are ignored.
bool NameSealed(const KSYS_FILE_NAME& file) {
    return file.crc16 == CRC16_CALC(reinterpret_cast<const uint8_t*>(&file), offsetof(KSYS_FILE_NAME, crc16));
}

// Passing each byte through unsigned char keeps bytes above 0x7F from reaching tolower as negative
// values.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// folder + '/' + name into a path buffer; false when it does not fit.
bool JoinInto(char (&out)[CRawInfo::kPathSize], const std::string& folder, const std::string& name) {
    std::string path = plat::JoinPath(folder, name);
    // The check uses >= because the terminating NUL needs room: a path of exactly kPathSize
    // characters is refused.
    if (path.size() >= sizeof out) {
        KimgErrorLine("ERROR: Path %s is too long.\n", path.c_str());
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// The output file name of partition index from its file-name record.
std::string SplitFileName(const KSYS_FILE_NAME& record, unsigned index) {
    // An unsealed record gives an empty name, which then goes through the same plain-name check as
    // a recorded one.
    std::string name = NameSealed(record) ? FieldText(record.name) : std::string();
    // A name that reaches outside the output folder is not taken.
    if (!plat::IsPlainFileName(name)) name = KsysShortName(index);
    // For example, a sealed "top.BIN" for a backup index becomes "b_top.BIN". Its lowered
    // extension ".bin" is kept. A name "app" becomes "app.bin", and for ECK it becomes "app.kfi".
    if (IsBackup(index)) name = kBackupPrefix + name;
    if (name.size() > kNameChars) name.resize(kNameChars);
    std::string ext = name.size() >= kExtensionChars ? Lower(name.substr(name.size() - kExtensionChars)) : "";
    if (ext != ".kfi" && ext != ".bin") name += index == KSYS_PARTITION_ECK ? ".kfi" : ".bin";
    return name;
}

}  // namespace

// Copied into a std::string because SplitPartFiles takes a non-const path; a null path becomes
// empty. The chosen output folder stays in the local outDir and is not returned.
long CLodFlash::_parseData(const char* path) {
    char outDir[kPathSize] = {};
    std::string image = path != nullptr ? path : "";
    return SplitPartFiles(image.data(), outDir);
}

// The global partition parse fills m_globalPartition, and the protect-info parse fills
// m_protectInfo; _splitPart later reads its scramble mask. Once the folder exists, the result is 0
// even when a file of the split fails.
long CLodFlash::SplitPartFiles(char* path, char* outDir) {
    CImageFile file;
    if (long r = KimgLoadOrLog(file, path)) return r;
    uint8_t* image = file.GetFileBuffer();
    uint32_t length = file.GetSize();
    // Every record and boot file lies below the first partition.
    if (length < kBootAreaEnd) {
        KimgErrorLine("ERROR: FLASH file is too short.\n");
        return 1;
    }
    if (long r = rawParseGlobalPartitionEx(image, length)) {
        KimgErrorLine("ERROR: Parse Global Partition Info is failed.\n");
        return r;
    }
    if (long r = rawParseProtectInfo(image + kProtectAddress, length - kProtectAddress)) {
        KimgErrorLine("ERROR: Parse firmware protect info is failed.\n");
        return r;
    }
    char folder[kPathSize] = {};
    // Without an outDir, the folder path is kept only in this local buffer.
    char* out = outDir != nullptr ? outDir : folder;
    if (long r = _splitInitPath(path, out)) return r;
    _splitData(image, length, out);
    KIMG_DBG_TRACE("%s", kSplitBanner);
    return 0;
}

long CLodFlash::_splitInitPath(char* path, char* outDir) {
    std::string drive;
    std::string dir;
    KXCommSplitpath(path != nullptr ? path : "", &drive, &dir, nullptr, nullptr);
    // The folder sits next to the input image and is named Part_ plus the local time down to the
    // second. Two splits within the same second share one folder.
    std::string folder = drive + dir + "Part_" + plat::FormatLocalTime("%Y%m%d%H%M%S", plat::GetLocalTime());
    // Cleared first so a refused path leaves an empty string. The memcpy below then relies on this
    // zero fill for its terminator.
    std::memset(outDir, 0, kPathSize);
    // A cut folder name would be another folder: refused instead.
    if (folder.size() >= kPathSize) {
        KimgErrorLine("ERROR: Path %s is too long.\n", folder.c_str());
        return 1;
    }
    // An existing folder is reused without error.
    if (!plat::DirExists(folder) && ::mkdir(folder.c_str(), 0755) != 0) {
        KimgErrorLine("ERROR: Create %s folder is failed.\n", folder.c_str());
        return 1;
    }
    std::memcpy(outDir, folder.c_str(), folder.size());
    return 0;
}

long CLodFlash::_splitData(unsigned char* image, unsigned int length, char* outDir) {
    CShdFolder::KShd_GetTempFilePath("Firmware\\");
    CShdFolder::KShd_GetTempFilePath("BootCfg\\");
    // _splitPart rewrites scrambled partitions in the image buffer itself, so the CRCs that
    // _splitWriteLog computes afterwards cover the bytes as left by that step.
    _splitBootCfg(image, length, outDir);
    _splitPart(image, length, outDir);
    _splitWriteLog(image, length, outDir);
    return 0;
}

long CLodFlash::_splitBootCfg(unsigned char* image, unsigned int length, char* outDir) {
    struct BootFile {
        char* path;
        uint32_t address;
        uint32_t size;
    };
    char recordPath[kPathSize] = {};
    CShdFolder::KShd_GetTempFilePath("BootCfg\\record.bin", recordPath);
    // The path, image address and size of each boot file. A file is written only when its whole
    // range lies inside the image.
    const BootFile files[] = {{__getBootPoolPath(kBootProtectPart), kProtectAddress, kProtectFileSize},
                              {recordPath, kRecordAddress, kRecordFileSize},
                              {__getBootPoolPath(kBootRegisterPart), kRegisterAddress, kRegisterFileSize},
                              {__getBootPoolPath(kBootRemapPart), kRemapAddress, kRemapFileSize}};
    for (const BootFile& f : files) {
        if (plat::Fits(f.address, f.size, length)) ___writePartFirmwareFile(f.path, image + f.address, f.size, 0);
    }

    char* widget = __getBootPoolPath(kBootWidgetPart);
    bool hasWidget = false;
    // The widget is taken only when TOP starts at or past the boot area, so 0x7000-0xFFFF is not
    // partition data. Any byte there other than 0xFF counts as a widget.
    if (m_globalPartition.partition.raw[KSYS_PARTITION_TOP].address >= kBootAreaEnd &&
        plat::Fits(kWidgetAddress, kWidgetSize, length)) {
        for (uint32_t i = kWidgetAddress; i < kWidgetAddress + kWidgetSize && !hasWidget; ++i) hasWidget = image[i] != 0xFF;
    }
    if (hasWidget) {
        ___writePartFirmwareFile(widget, image + kWidgetAddress, kWidgetSize, 0);
    } else if (widget != nullptr && widget[0] != '\0') {
        // A widget of an earlier image must not travel into this image's boot configuration.
        plat::RemoveFile(widget);
    }

    char bootCfg[kPathSize];
    // bootcfg.bin is built in the output folder by rawBootPack from the boot pool files written
    // above.
    if (!JoinInto(bootCfg, outDir, "bootcfg.bin")) return 1;
    return rawBootPack(bootCfg);
}

// Offset 0 starts a new file: its attributes are reset, and a file of length bytes is created
// before the write. A nonzero offset writes into an existing file.
long CLodFlash::___writePartFirmwareFile(char* path, unsigned char* data, unsigned int length, unsigned int offset) {
    if (path == nullptr || path[0] == '\0') return 1;
    if (offset == 0) {
        baseResetFileAttributes(path);
        if (baseCreateInitFile(path, length, 0) != 0) {
            KimgErrorLine("ERROR: Create %s file is failed.\n", path);
            return 1;
        }
    }
    if (long r = baseWritefile(path, offset, data, length)) {
        KimgErrorLine("ERROR: Write %s file is failed.\n", path);
        return r;
    }
    return 0;
}

long CLodFlash::_splitPart(unsigned char* image, unsigned int length, char* outDir) {
    std::string backupFolder = plat::JoinPath(outDir, kBackupFolder);
    if (!plat::DirExists(backupFolder)) ::mkdir(backupFolder.c_str(), 0755);
    KIMG_DBG_TRACE("%s", kSplitBanner);

    CRawEncrypt encrypt;
    encrypt.SetProtectInfo(&m_protectInfo);
    // The same bit layout that __writeFileEncrypt reads for the random variant; only indexes below
    // ECK are tested against it.
    unsigned mask = (m_protectInfo.scrambleFlags >> kRandomShift) & kPartMask;
    const KSYS_PARTITION_RAW* raw = m_globalPartition.partition.raw;
    for (unsigned d = 0; d < KSYS_PARTITION_COUNT; ++d) {
        const KSYS_PARTITION_RAW& entry = raw[d];
        if (entry.length == 0) continue;
        if (!plat::Fits(entry.address, entry.length, length)) {
            KimgErrorLine("ERROR: %s lies outside the FLASH file.\n", KsysShortName(d));
            continue;
        }
        uint8_t* data = image + entry.address;
        if (d < KSYS_PARTITION_ECK && (mask & (1u << d)) != 0) {
            encrypt.PackdataRandom(data, entry.length, static_cast<unsigned char>(d));
        }
        // The output file is copied from this temporary working copy, taken from getPartitionPath,
        // so a failed temporary write leaves that partition without an output file.
        long written = ___writeTempFlashFile(static_cast<unsigned char>(d), data, entry.length);

        char target[kPathSize];
        std::string folder = IsBackup(d) ? backupFolder : std::string(outDir);
        if (written == 0 && JoinInto(target, folder, SplitFileName(m_globalPartition.fileName.file[d], d))) {
            char* copy = getPartitionPath(static_cast<int>(d));
            // ECK goes through rawECKPack from the working copy into the target instead of a plain
            // copy.
            if (d == KSYS_PARTITION_ECK) {
                rawECKPack(copy, target);
            } else if (!plat::CopyFileOver(copy, target)) {
                KimgErrorLine("ERROR: Copy %s file is failed.\n", target);
            } else {
                const KSYS_FILE_NAME& record = m_globalPartition.fileName.file[d];
                // A sealed length shorter than the partition cuts the file. For example, a
                // 0x20000-byte partition with a recorded length of 0x1234 gives a 0x1234-byte
                // file. A zero or longer length keeps the whole partition.
                uint32_t cut = NameSealed(record) ? record.length : 0;
                CImageFile cutter;
                if (cut != 0 && cut < entry.length) cutter.CutOffFile(target, cut);
            }
        }
        // Traced for every non-empty entry inside the image, even when its file could not be
        // written.
        KIMG_DBG_TRACE("* %-8s : address = 0x%06X, length = %06X, crc = %08X, name = %-50s\n", KsysShortName(d),
                       entry.address, entry.length, entry.crc32, FieldText(m_globalPartition.fileName.file[d].name).c_str());
    }
    KIMG_DBG_TRACE("%s", kSplitBanner);
    return 0;
}

long CLodFlash::_splitWriteLog(unsigned char* image, unsigned int length, char* outDir) {
    CShdTrace report;
    report.SetFileNameEx(kReportName, "temp");
    std::string reportPath = report.GetFilePath();
    // Removed first so nothing from an earlier report remains in the temporary file.
    plat::RemoveFile(reportPath);

    report.WriteLine("* %-12s\t%8s\t%8s\t%8s\t%19s\t%8s\t%8s\t%8s\n", "file name", "address", "length", "version",
                     "modify_time", "file_crc", "calc_crc", "crc_status");
    const KSYS_PARTITION_RAW* raw = m_globalPartition.partition.raw;
    for (unsigned d = 0; d < KSYS_PARTITION_COUNT; ++d) {
        const KSYS_PARTITION_RAW& entry = raw[d];
        if (entry.length == 0) continue;
        // An entry past the end of the image has nothing to check: its CRC is shown as failed.
        bool inside = plat::Fits(entry.address, entry.length, length);
        // The comparison uses the CRC of the bytes as _splitPart left them.
        uint32_t calc = inside ? CRC32_CALC(image + entry.address, entry.length) : 0;
        char version[12];
        char time[20];
        unpackVersion(entry.version, version, false);
        unpackTime(entry.time, time);
        report.WriteLine("* %-12s\t%08X\t%08X\t%-12s\t%19s\t%08X\t%08X\t%8s\n", KsysShortName(d), entry.address,
                         entry.length, FieldText(version).c_str(), FieldText(time).c_str(), entry.crc32, calc,
                         inside && calc == entry.crc32 ? "1" : "0");
    }

    // The report ends up in the b_section folder, and the temporary copy is removed whether or not
    // the copy succeeded.
    std::string target = plat::JoinPath(plat::JoinPath(outDir, kBackupFolder), kReportName);
    if (!plat::CopyFileOver(reportPath, target)) KimgErrorLine("ERROR: Copy %s file is failed.\n", target.c_str());
    plat::RemoveFile(reportPath);
    return 0;
}

// --- OTA packages ---

long CLodFlash::StoreFileOta(char* path) {
    char paths[KSYS_PARTITION_COUNT][kOtaPathSize];
    // Keeps each memcpy of kOtaPathSize bytes within a path buffer of kPathSize.
    static_assert(kOtaPathSize == kPathSize);
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) {
        // ECK's slot holds its ECK pool path rather than its partition working copy.
        const char* part = i == KSYS_PARTITION_ECK ? getECKPoolPath(0) : getPartitionPath(static_cast<int>(i));
        std::memcpy(paths[i], part, kOtaPathSize);
    }
    // The table must be set before rawOtaPack, which reads the partition files from it.
    SetOtaPoolPath(&paths[0][0]);
    return rawOtaPack(path, &m_globalPartition.partition, &m_globalPartition.fileName);
}

long CLodFlash::ParseFileOta(char* path, char* outDir) {
    // Unlike SplitPartFiles, an output buffer is required here. The package is unpacked into a new
    // timestamped folder next to it.
    if (path == nullptr || outDir == nullptr) return 1;
    if (long r = _splitInitPath(path, outDir)) return r;
    return rawOtaParse(path, outDir);
}
