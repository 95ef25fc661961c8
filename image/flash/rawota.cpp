/*
 * Builds and splits an OTA package. Its header holds a magic, a rest length, a version, a count
 * and entries; after it comes an eight-byte marker plus the bytes of each part, then a footer.
 * rawOtaPack picks the partitions that have name records, in kPackTypes order, reads them from the
 * paths SetOtaPoolPath set and pads the package with 0xFF up to kOtaFillSize. rawOtaParse checks
 * the header, then writes each entry's bytes to outDir under a name from its type.
 * m_otaHeaderLength carries the header length from the header step to the layout step, so that
 * order is required.
 */
#include "image/flash/rawota.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "basalt/shdfolder.h"
#include "basalt/shdini.h"
#include "image/errorline.h"
#include "image/imagefile.h"
#include "image/loadorlog.h"
#include "internal/crc.h"
#include "platform/bounds.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"

namespace {

constexpr char kHeaderMagic[8] = {'J', 'Q', 'H', 'E', 'A', 'D', 'E', 'R'};
constexpr char kPartMarker[8] = {'P', 'A', 'R', 'T', 'J', 'Q', 'D', 'T'};
constexpr char kFooter[8] = {'F', 'O', 'O', 'T', 'E', 'R', 'J', 'Q'};
constexpr uint32_t kMarkerSize = sizeof kPartMarker;
// The rest length counts the version and the count, then the entries.
constexpr uint32_t kRestOffset = offsetof(KSYS_OTA_HEADER, version);
// Adding count entries to this gives restLength, and restLength plus kRestOffset equals
// HeaderLength(count).
constexpr uint32_t kRestBase = offsetof(KSYS_OTA_HEADER, entry) - kRestOffset;
// Largest rest a full header can hold, used to bound the copy into KSYS_OTA_HEADER.
constexpr uint32_t kMaxRest = sizeof(KSYS_OTA_HEADER) - kRestOffset;
constexpr const char* kDefaultPackage = "ota_test.bin";

// The parts a package carries, in package order.
constexpr unsigned char kPackTypes[] = {LOAD_TYPE_TOP, LOAD_TYPE_BT, LOAD_TYPE_DSP, LOAD_TYPE_ECK, LOAD_TYPE_TUD};
constexpr const char* kLoadNames[] = {"TOP", "BT", "DSP", "ECK", "TUD"};

uint32_t HeaderLength(unsigned count) { return offsetof(KSYS_OTA_HEADER, entry) + count * sizeof(KSYS_OTA_ENTRY); }

}  // namespace

CRawOta::CRawOta() : m_otaHeaderLength(0) { std::memset(m_otaPartPath, 0, sizeof m_otaPartPath); }

unsigned char CRawOta::LOAD_TO_OTA_TYPE(unsigned char loadType) {
    switch (loadType) {
    case LOAD_TYPE_TOP: return 1;
    case LOAD_TYPE_BT: return 2;
    case LOAD_TYPE_DSP: return 3;
    case LOAD_TYPE_ECK: return 6;
    case LOAD_TYPE_TUD: return 17;
    default: return 0;
    }
}

// Type 1 and every unknown type fall through to TOP; only 0 means no part.
unsigned char CRawOta::OTA_TO_LOAD_TYPE(unsigned char otaType) {
    switch (otaType) {
    case 0: return kNoLoadType;
    case 2: return LOAD_TYPE_BT;
    case 3: return LOAD_TYPE_DSP;
    case 6: return LOAD_TYPE_ECK;
    case 17: return LOAD_TYPE_TUD;
    default: return LOAD_TYPE_TOP;
    }
}

// paths holds KSYS_PARTITION_COUNT fixed slots of kOtaPathSize characters, one per partition
// index; each copy is forced to end with a zero.
void CRawOta::SetOtaPoolPath(const char* paths) {
    if (paths == nullptr) return;
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) {
        std::memcpy(m_otaPartPath[i], paths + i * kOtaPathSize, kOtaPathSize);
        m_otaPartPath[i][kOtaPathSize - 1] = '\0';
    }
}

void CRawOta::_setVersion(uint32_t* out, const char* text, bool dotted) {
    int v[4] = {};
    const char* format = dotted ? "%d.%d.%d.%d" : "%d,%d,%d,%d";
    // Any text that does not give four numbers yields version 0.
    if (text == nullptr || std::sscanf(text, format, &v[0], &v[1], &v[2], &v[3]) != 4) {
        *out = 0;
        return;
    }
    *out = static_cast<uint32_t>(v[0]) + (static_cast<uint32_t>(v[1]) << 8) + (static_cast<uint32_t>(v[2]) << 16) +
           (static_cast<uint32_t>(v[3]) << 24);
}

long CRawOta::__makeOtaInfo(KSYS_OTA_HEADER* header, const KSYS_PARTITION_INFO* table,
                            const KSYS_BIN_FILE_INFO* names, std::vector<std::vector<uint8_t>>* parts) {
    unsigned n = 0;
    for (unsigned char type : kPackTypes) {
        unsigned char index = KsysLoadTypeIndex(type);
        uint32_t nameLength = names->file[index].length;
        // A partition with no name record is left out; entries and parts stay compact and
        // parallel, indexed by n.
        if (nameLength == 0) continue;
        KSYS_OTA_ENTRY& entry = header->entry[n];
        entry.type = LOAD_TO_OTA_TYPE(type);
        entry.version = __builtin_bswap32(table->raw[index].version);

        CImageFile file;
        if (long r = KimgLoadOrLog(file, m_otaPartPath[index])) return r;
        // The ECK part is the whole pool file; the others are the partition file without its fill.
        uint32_t length = type == LOAD_TYPE_ECK ? file.GetSize() : nameLength;
        if (!plat::Fits(0, length, file.GetSize())) {
            KimgErrorLine("ERROR: %s part file is shorter than its name record.\n", kLoadNames[type]);
            return 1;
        }
        entry.length = length;
        entry.crc32 = CRC32_CALC(file.GetFileBuffer(), length);
        parts->emplace_back(file.GetFileBuffer(), file.GetFileBuffer() + length);
        ++n;
    }
    header->count = static_cast<uint8_t>(n);
    return 0;
}

void CRawOta::__makeOta(const KSYS_OTA_HEADER& header, const std::vector<std::vector<uint8_t>>& parts,
                        std::vector<uint8_t>* package) {
    // Total size is the header plus, for each non-empty part, an 8-byte marker and its bytes, plus
    // the footer when there is any entry.
    uint64_t size = m_otaHeaderLength;
    for (const std::vector<uint8_t>& part : parts) {
        if (!part.empty()) size += kMarkerSize + part.size();
    }
    if (header.count != 0) size += sizeof kFooter;
    package->assign(size < kOtaFillSize ? kOtaFillSize : size, 0xFF);

    uint8_t* out = package->data();
    // Only m_otaHeaderLength bytes of the header are copied, so the unused entry slots never reach
    // the package.
    std::memcpy(out, &header, m_otaHeaderLength);
    size_t position = m_otaHeaderLength;
    for (const std::vector<uint8_t>& part : parts) {
        if (part.empty()) continue;
        std::memcpy(out + position, kPartMarker, kMarkerSize);
        std::memcpy(out + position + kMarkerSize, part.data(), part.size());
        position += kMarkerSize + part.size();
    }
    if (header.count != 0) std::memcpy(out + position, kFooter, sizeof kFooter);
}

long CRawOta::rawOtaPack(char* path, const KSYS_PARTITION_INFO* table, const KSYS_BIN_FILE_INFO* names) {
    if (path == nullptr || table == nullptr || names == nullptr) return 1;
    // An empty path buffer is replaced in place by the temp path of the default package.
    if (path[0] == '\0' && CShdFolder::KShd_GetTempFilePath(kDefaultPackage, path) == 0) return 1;

    KSYS_OTA_HEADER header;
    std::memset(&header, 0, sizeof header);
    std::vector<std::vector<uint8_t>> parts;
    // Entries must be gathered first, since the rest length and the header length both depend on
    // the count.
    if (long r = __makeOtaInfo(&header, table, names, &parts)) return r;

    std::memcpy(header.magic, kHeaderMagic, sizeof header.magic);
    header.restLength = kRestBase + header.count * static_cast<uint32_t>(sizeof(KSYS_OTA_ENTRY));
    m_otaHeaderLength = HeaderLength(header.count);
    CShdIni misc;
    misc.SetFileName("misc.ini");
    // The version comes from misc.ini in comma form, with a default when the key is missing.
    _setVersion(&header.version, misc.GetString("VERSION", "ota_version", "8,0,1,2").c_str(), false);

    std::vector<uint8_t> package;
    __makeOta(header, parts, &package);
    baseResetFileAttributes(path);
    if (!plat::ReplaceFile(path, package.data(), package.size())) {
        KimgErrorLine("ERROR: Create %s file is failed.\n", path);
        return 1;
    }
    return 0;
}

long CRawOta::__getOtaInfo(KSYS_OTA_HEADER* header, const uint8_t* data, uint32_t len) {
    std::memset(header, 0, sizeof *header);
    // Only the fixed front is copied at first, cut to the bytes that exist, so restLength can be
    // checked before the rest is read.
    std::memcpy(header, data, len < kRestOffset ? len : kRestOffset);
    uint32_t rest = header->restLength;
    if (std::memcmp(header->magic, kHeaderMagic, sizeof kHeaderMagic) != 0 || rest == 0 || rest > kMaxRest ||
        !plat::Fits(kRestOffset, rest, len)) {
        KimgErrorLine("ERROR: Parse ota header is failed.\n");
        return 1;
    }
    std::memcpy(reinterpret_cast<uint8_t*>(header) + kRestOffset, data + kRestOffset, rest);
    // The declared count must fit inside the rest that was actually copied.
    if (header->count != 0 && kRestBase + header->count * sizeof(KSYS_OTA_ENTRY) > rest) {
        KimgErrorLine("ERROR: Parse ota header is failed.\n");
        return 1;
    }
    m_otaHeaderLength = rest + kRestOffset;
    return 0;
}

long CRawOta::__uppackOta(const KSYS_OTA_HEADER& header, const uint8_t* data, uint32_t len, const char* outDir) {
    // Parts are read one after another from the end of the header. The marker's bytes are skipped,
    // not compared.
    uint64_t position = m_otaHeaderLength;
    for (unsigned k = 0; k < header.count; ++k) {
        const KSYS_OTA_ENTRY& entry = header.entry[k];
        uint32_t length = entry.length;
        // A zero-length entry is skipped without moving the position, matching packing, which
        // writes no marker for an empty part.
        if (length == 0) continue;
        unsigned char type = OTA_TO_LOAD_TYPE(entry.type);
        if (type == kNoLoadType) {
            KimgErrorLine("ERROR: Ota%u has no part type.\n", k);
            return 1;
        }
        std::string name = std::string(kLoadNames[type]) + (type == LOAD_TYPE_ECK ? ".kss" : ".bin");
        std::string path = plat::JoinPath(outDir, name);
        if (path.size() >= kOtaPathSize) {
            KimgErrorLine("ERROR: Ota%u path is too long.\n", k);
            return 1;
        }
        // The marker and the part must both end within the package before anything is written.
        if (!plat::Fits(position, kMarkerSize + static_cast<uint64_t>(length), len)) {
            KimgErrorLine("ERROR: Ota%u data lies outside the package.\n", k);
            return 1;
        }
        position += kMarkerSize;
        baseResetFileAttributes(path.c_str());
        if (!plat::ReplaceFile(path, data + position, length)) {
            KimgErrorLine("ERROR: create init FLASH file is failed.\n");
            return 1;
        }
        position += length;
    }
    return 0;
}

long CRawOta::rawOtaParse(const char* path, const char* outDir) {
    if (path == nullptr || outDir == nullptr) return 1;
    CImageFile file;
    if (long r = KimgLoadOrLog(file, path)) return r;
    KSYS_OTA_HEADER header;
    if (long r = __getOtaInfo(&header, file.GetFileBuffer(), file.GetSize())) return r;
    // Both steps read the same loaded buffer, and the header step sets m_otaHeaderLength for the
    // unpacking.
    return __uppackOta(header, file.GetFileBuffer(), file.GetSize(), outDir);
}
