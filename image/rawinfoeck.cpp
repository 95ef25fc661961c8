// The ECK partition of CRawInfo: its working copy and entry from a key image, and the version key
// read from its SS pool.

#include "image/errorline.h"
#include "image/imagefile.h"
#include "image/rawinfo.h"
#include "image/loadorlog.h"
#include "platform/fileutil.h"

long CRawInfo::__readECKVersion(unsigned char* data, unsigned int length, uint32_t* ssAt) {
    // The true flag makes the header parse convert the SS pool inside data. The later load, the
    // entry fill and the saved copy all see those converted bytes.
    if (long r = m_eckHeader.ParseHeader(data, length, true)) {
        KimgErrorLine("ERROR: Parse header is failed.\n");
        return r;
    }
    // When __mainSSPool reports false, the load is skipped and the result is 1. Otherwise *ssAt is
    // set and the pool loads at that offset with the size the header reports.
    long r = __mainSSPool(length, ssAt) ? rawECKLoadPool(data + *ssAt, m_eckHeader.GetSSPoolSize()) : 1;
    if (r != 0) KimgErrorLine("ERROR: Parse ECK SS is failed.\n");
    return r;
}

long CRawInfo::GetECKFileInfo(const char* path) {
    uint32_t s = 0;
    // The source is first copied to the ECK working copy, and all later work reads and rewrites
    // that copy rather than path.
    if (long r = __backupCurrentFile(path, KSYS_PARTITION_ECK, &s)) return r;
    const char* copy = getPartitionPath(KSYS_PARTITION_ECK);
    CImageFile file;
    if (long r = KimgLoadOrLog(file, copy)) return r;
    unsigned char* data = file.GetFileBuffer();
    unsigned int length = file.GetSize();
    uint32_t ssAt = 0;
    if (long r = __readECKVersion(data, length, &ssAt)) return r;
    // Fills the ECK partition entry from the converted bytes before the copy is saved.
    getECKFileInfo(data, length, &m_globalPartition.partition.raw[KSYS_PARTITION_ECK]);
    if (long r = file.WriteImageFile(copy)) {
        KimgErrorLine("ERROR: Save ECK File is failed.\n");
        return r;
    }
    const char* pool = getECKPoolPath(0);
    plat::RemoveFile(pool);
    // The pool file gets the converted SS bytes from the same offset used for the version load.
    if (long r = baseWritefile(pool, 0, data + ssAt, m_eckHeader.GetSSPoolSize())) {
        KimgErrorLine("ERROR: Write ss is failed.\n");
        return r;
    }
    return 0;
}
