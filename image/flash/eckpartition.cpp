// The ECK partition's working copy and entry from a key image, and the version texts of partition
// files.

#include <cstring>

#include "image/errorline.h"
#include "image/imagefile.h"
#include "image/rawinfo.h"
#include "image/records/recordtext.h"

namespace {

constexpr unsigned kIdAt = 20;
constexpr unsigned kTimeAt = 40;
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
    std::memcpy(&header, data, kDspTextsEnd);
    unpackVersion(header.version, out, false);
    unpackTime(header.time, out + kTimeAt);
}

}  // namespace

long CRawInfo::GetFileVersion(const char* path, unsigned char type, char* out) {
    if (path == nullptr || out == nullptr) return 1;
    CImageFile file;
    if (long r = file.LoadImageFile(path)) {
        KimgErrorLine("ERROR: Load FLASH file is failed.\n");
        return r;
    }
    const uint8_t* data = file.GetFileBuffer();
    uint32_t size = file.GetSize();
    if (type == LOAD_TYPE_DSP) {
        DspVersionTexts(data, size, out);
        return 0;
    }
    if (size < sizeof(_VERSION_STR) + 6) return 1;
    _VERSION_STR info = __readTrailer(data, size);
    std::memcpy(out, info.version, sizeof info.version);
    std::memcpy(out + kIdAt, info.id, sizeof info.id);
    std::memcpy(out + kTimeAt, info.time, sizeof info.time);
    return 0;
}

long CRawInfo::GetECKFileInfo(const char*) {
    KimgErrorLine("ERROR: ECK key images are not read yet.\n");
    return 1;
}

long CRawECK::rawECKPack(char*, char*) {
    KimgErrorLine("ERROR: ECK key images are not converted yet.\n");
    return 1;
}
