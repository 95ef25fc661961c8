// The ECK partition's working copy and entry from a key image, and the version texts of partition
// files.

#include <cstring>

#include "image/errorline.h"
#include "image/imagefile.h"
#include "image/rawinfo.h"
#include "image/records/recordtext.h"
#include "image/loadorlog.h"
#include "platform/fileutil.h"

namespace {

// Layout of the caller's out buffer: version text at 0, id at kIdAt and time at kTimeAt, so the
// buffer needs kTimeAt + kTimeField = 60 bytes.
constexpr unsigned kIdAt = 20;
constexpr unsigned kTimeAt = 40;
// These are the widths DspVersionTexts clears when the file is too short: bytes 0-11 and 40-59 of
// out. The id field is left as it was.
constexpr unsigned kVersionField = 12;
constexpr unsigned kTimeField = 20;
// A DSP header whose version and time are in the file.
constexpr uint32_t kDspTextsEnd = offsetof(KSYS_DSP_HEADER, time) + sizeof(KSYS_DSP_HEADER::time);

// The DSP header's version (commas) at out and its time at out + 40; empty texts for a file that
// does not hold them.
void DspVersionTexts(const uint8_t* data, uint32_t size, char* out) {
    if (size < kDspTextsEnd) {
        std::memset(out, 0, kVersionField);
        std::memset(out + kTimeAt, 0, kTimeField);
        return;
    }
    KSYS_DSP_HEADER header;
    // Only the bytes up to the end of time are copied, and unpackVersion and unpackTime read
    // nothing past that.
    std::memcpy(&header, data, kDspTextsEnd);
    unpackVersion(header.version, out, false);
    unpackTime(header.time, out + kTimeAt);
}

}  // namespace

// On success, *ssAt holds the SS pool's offset in data. GetECKFileInfo then writes the pool out
// from that offset, and GetFileVersion copies its texts from m_eckInfo.
long CRawInfo::__readECKVersion(unsigned char* data, unsigned int length, uint32_t* ssAt) {
    if (long r = m_eckHeader.ParseHeader(data, length, true)) {
        KimgErrorLine("ERROR: Parse header is failed.\n");
        return r;
    }
    // A result of 1 means __mainSSPool found no usable SS pool. Otherwise the pool is loaded at
    // its offset with the size the header gives.
    long r = __mainSSPool(length, ssAt) ? rawECKLoadPool(data + *ssAt, m_eckHeader.GetSSPoolSize()) : 1;
    if (r != 0) KimgErrorLine("ERROR: Parse ECK SS is failed.\n");
    return r;
}

long CRawInfo::GetECKFileInfo(const char* path) {
    uint32_t s = 0;
    // From here on, the work is done on the ECK working copy at getPartitionPath, not on path.
    if (long r = __backupCurrentFile(path, KSYS_PARTITION_ECK, &s)) return r;
    const char* copy = getPartitionPath(KSYS_PARTITION_ECK);
    CImageFile file;
    if (long r = KimgLoadOrLog(file, copy)) return r;
    unsigned char* data = file.GetFileBuffer();
    unsigned int length = file.GetSize();
    uint32_t ssAt = 0;
    if (long r = __readECKVersion(data, length, &ssAt)) return r;
    getECKFileInfo(data, length, &m_globalPartition.partition.raw[KSYS_PARTITION_ECK]);
    if (long r = file.WriteImageFile(copy)) {
        KimgErrorLine("ERROR: Save ECK File is failed.\n");
        return r;
    }
    const char* pool = getECKPoolPath(0);
    // Removing the old pool first leaves the file holding only what this write puts at offset 0.
    plat::RemoveFile(pool);
    if (long r = baseWritefile(pool, 0, data + ssAt, m_eckHeader.GetSSPoolSize())) {
        KimgErrorLine("ERROR: Write ss is failed.\n");
        return r;
    }
    return 0;
}

long CRawInfo::GetFileVersion(const char* path, unsigned char type, char* out) {
    if (path == nullptr || out == nullptr) return 1;
    CImageFile file;
    if (long r = KimgLoadOrLog(file, path)) return r;
    unsigned char* data = file.GetFileBuffer();
    uint32_t size = file.GetSize();
    if (type == LOAD_TYPE_ECK) {
        uint32_t ssAt = 0;
        if (long r = __readECKVersion(data, size, &ssAt)) return r;
        std::memcpy(out, m_eckInfo.version, sizeof m_eckInfo.version);
        std::memcpy(out + kIdAt, m_eckInfo.id, sizeof m_eckInfo.id);
        std::memcpy(out + kTimeAt, m_eckInfo.time, sizeof m_eckInfo.time);
        return 0;
    }
    if (type == LOAD_TYPE_DSP) {
        DspVersionTexts(data, size, out);
        return 0;
    }
    // Other kinds are read from a trailer. A file shorter than the trailer plus 6 bytes returns 1
    // before __readTrailer touches it.
    if (size < sizeof(_VERSION_STR) + 6) return 1;
    _VERSION_STR info = __readTrailer(data, size);
    std::memcpy(out, info.version, sizeof info.version);
    std::memcpy(out + kIdAt, info.id, sizeof info.id);
    std::memcpy(out + kTimeAt, info.time, sizeof info.time);
    return 0;
}
