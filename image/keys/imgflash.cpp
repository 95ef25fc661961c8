/*
 * Loads key images, either a key image file or the ECK partition of a whole-flash image, and
 * parses them into the held header, key pool and writer. TakeHeaderAndPools is the shared first
 * step: it parses the header, copies the flash init and passes the pool addresses, sizes and
 * scrambling setting on to the pool object, then optionally reads the key list. ParseFlashImage
 * also gives the writer the version, the setting and a copy of the SS pool. ParseFlashImage2 saves
 * each pool as its own file. PacketFlash lays the SS pool out again from the key list and saves
 * it.
 */
#include "image/keys/imgflash.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/imagefile.h"
#include "image/keys/keyids.h"
#include "image/kimgstatus.h"
#include "image/rawinfo.h"
#include "platform/bounds.h"
#include "platform/debugsink.h"
#include "platform/pathutil.h"

namespace {

// Buffer sizes for the packed SS pool are rounded up to a multiple of this and then given 4 more
// bytes; see PacketFlash.
constexpr uint32_t kFileRoundUnit = 256;

void Debug(const char* text) { plat::OutputDebugString(text); }

// The bytes of a pool from start up to end that image holds; false when it holds none of them
// or the pool would end before it starts.
bool PoolBytes(uint64_t start, uint64_t end, unsigned int length, uint32_t* size) {
    // end < start is tested first so that end - start cannot wrap; the range must then lie within
    // the image's length bytes. Example: start 0x100, end 0x900 and length 0x1000 give a size of
    // 0x800.
    if (end < start || !plat::Fits(start, end - start, length)) return false;
    *size = static_cast<uint32_t>(end - start);
    return true;
}

}  // namespace

CImgFlash::CImgFlash() : m_imageSize(0), m_flashInit{} {}

CImgFlash::~CImgFlash() = default;

long CImgFlash::ManualRelease() {
    m_pool.Release();
    m_write.Release();
    return KIMG_OK;
}

// A null path fails without loading anything; decrypt is always true here, so the header parse
// descrambles the SS pool in place in the loaded buffer.
long CImgFlash::ParseFile(const char* path, bool pools) {
    CImageFile file;
    long result = path == nullptr ? KIMG_FAILED : file.LoadImageFile(plat::NativeSeparators(path));
    if (result != 0) {
        Debug("ERROR: Load FLASH file is failed.\n");
        return result;
    }
    result = ParseFlashImage(file.GetFileBuffer(), *file.GetFileLength(), pools, true);
    if (result != 0) Debug("ERROR: Parse flash image is failed.\n");
    return result;
}

long CImgFlash::ParseFlash(const char* path) { return ParseFile(path, true); }

long CImgFlash::ParseHeader(const char* path) { return ParseFile(path, false); }

long CImgFlash::ParseFirmware(const char* path) {
    CImageFile file;
    CRawInfo info;
    long result = path == nullptr ? KIMG_FAILED : file.LoadImageFile(plat::NativeSeparators(path));
    // The partition table is parsed only when the load succeeded, and either failure prints the
    // same message.
    if (result == 0) result = info.rawParseGlobalPartitionEx(file.GetFileBuffer(), *file.GetFileLength());
    if (result != 0) {
        Debug("ERROR: Parse Global Partition Info is failed.\n");
        return result;
    }
    const KSYS_PARTITION_RAW& eck = info.GetPartitionData()->raw[KSYS_PARTITION_ECK];
    // An empty ECK entry is not an error; nothing is parsed and the held header and keys stay as
    // they were.
    if (eck.length == 0) return KIMG_OK;
    // The keys of this image, not a working copy another build left behind.
    if (!plat::Fits(eck.address, eck.length, *file.GetFileLength())) {
        Debug("ERROR: Load SS file is failed.\n");
        return KIMG_FAILED;
    }
    // The partition is copied out of the file buffer and parsed with decrypt false, so no in-place
    // descramble is asked of the header parse.
    std::vector<uint8_t> partition(file.GetFileBuffer() + eck.address, file.GetFileBuffer() + eck.address + eck.length);
    result = ParseFlashImage(partition.data(), eck.length, true, false);
    if (result != 0) Debug("ERROR: Parse flash image is failed.\n");
    return result;
}

long CImgFlash::TakeHeaderAndPools(unsigned char* image, unsigned int length, bool pools, bool decrypt) {
    long result = m_header.ParseHeader(image, length, decrypt);
    if (result != 0) {
        Debug("ERROR: Parse header is failed.\n");
        return result;
    }
    // The flash init is taken before any pool parse, so it is filled even when the pool parse
    // below fails.
    m_header.GetHeaderInfo(m_flashInit);
    m_pool.SetSSPoolAddr(m_header.GetSSPoolAddr());
    m_pool.SetSHPoolAddr(m_header.GetSHPoolAddr());
    m_pool.SetDSPoolAddr(m_header.GetDSPoolAddr());
    m_pool.SetDHPoolAddr(m_header.GetDHPoolAddr());
    m_pool.SetEncrypt(m_header.GetEncrypt());
    // Each area's size is the distance to the next pool's address, so the layout is read as SS,
    // SH, DS, DH in rising order. Example: SS at 0x100 and SH at 0x900 give an SS size of 0x800.
    // DH gets no size here.
    m_pool.SetSSMallocSize(m_header.GetSHPoolAddr() - m_header.GetSSPoolAddr());
    m_pool.SetSHMallocSize(m_header.GetDSPoolAddr() - m_header.GetSHPoolAddr());
    m_pool.SetDSMallocSize(m_header.GetDHPoolAddr() - m_header.GetDSPoolAddr());
    if (!pools) return KIMG_OK;
    // The previous keys are freed first so that a second parse does not add to the old list.
    m_pool.Release();
    result = m_pool.ParsePool(image, length);
    if (result != 0) Debug("ERROR: Parse SS pool is failed.\n");
    return result;
}

long CImgFlash::ParseFlashImage(unsigned char* image, unsigned int length, bool pools, bool decrypt) {
    long result = TakeHeaderAndPools(image, length, pools, decrypt);
    if (result != 0) return result;
    if (pools) {
        m_write.SetECKVersion(m_header.GetVersion(true));
        m_write.SetEncryptSettings(m_header.GetEncrypt());
        // The SS pool copy holds what the key list was read from: the area's bytes the image has.
        const uint32_t ss = m_header.GetSSPoolAddr();
        // The held size is clamped to the image. Example: SS at 0x100, an area of 0x800 and a
        // length of 0x500 hold 0x400 bytes. An SS address at or past the end gives 0 bytes at the
        // image's end.
        const uint32_t held = ss < length ? std::min(m_pool.GetSSMallocSize(), length - ss) : 0;
        m_write.LoadPool(image + std::min(ss, length), held);
    }
    m_imageSize = length;
    return KIMG_OK;
}

long CImgFlash::ParseFlashImage2(unsigned char* image, unsigned int length, const char* path) {
    if (path == nullptr) return KIMG_FAILED;
    long result = TakeHeaderAndPools(image, length, true, true);
    if (result != 0) return result;
    const _tagECKGlobalInfo& g = *m_header.GetGlobalPartition();
    const uint64_t main = g.main_addr;
    // In single mode the DH pool runs to the image end; otherwise it ends at backup_addr, which is
    // used as it stands, with no main added.
    const uint64_t dhEnd = m_header.IsSingleMode() ? length : g.backup_addr;
    struct Part {
        const char* suffix;
        uint64_t start, end;
        const char* failed;
    };
    const Part parts[] = {
        {"_ss.kfi", main + g.ss_addr, main + g.sh_addr, "ERROR: Save SS pool is failed.\n"},
        {"_ds.kfi", main + g.ds_addr, main + g.dh_addr, "ERROR: Save DS pool is failed.\n"},
        {"_sh.kfi", main + g.sh_addr, main + g.ds_addr, "ERROR: Save SH pool is failed.\n"},
        {"_dh.kfi", main + g.dh_addr, dhEnd, "ERROR: Save DH pool is failed.\n"},
    };
    // Named after the stem, whatever the case of the extension, so no part replaces the source.
    const plat::PathParts split = plat::SplitPath(plat::NativeSeparators(path));
    // The parts are saved in the order SS, DS, SH, DH. The first failure stops the loop, and any
    // files already written stay on disk.
    for (const Part& part : parts) {
        uint32_t size = 0;
        result = PoolBytes(part.start, part.end, length, &size) ? KIMG_OK : KIMG_FAILED;
        if (result == 0) {
            const std::string name = split.dir + split.name + part.suffix;
            result = m_pool.SavePool(image + part.start, size, name.c_str());
        }
        if (result != 0) {
            Debug(part.failed);
            return result;
        }
    }
    m_imageSize = length;
    return KIMG_OK;
}

long CImgFlash::PacketFlash(const char* path) {
    // The buffer follows the new layout, which the key list may have grown.
    const unsigned short encrypt = m_pool.GetEncryptSetting();
    m_pool.InitPool();
    m_pool.SetEncrypt(encrypt);
    const uint32_t area = m_pool.GetSSMallocSize();
    // Example: an area of 0x801 bytes gives a buffer of 0x900 + 4 bytes, filled with 0xFF before
    // the packer writes.
    std::vector<uint8_t> buffer((area + kFileRoundUnit - 1) / kFileRoundUnit * kFileRoundUnit + 4, 0xFF);
    unsigned int length = 0;
    long result = m_pool.PacketSSPool(buffer.data(), &length, static_cast<unsigned int>(buffer.size()));
    if (result != 0) {
        Debug("ERROR: Packet SS pool is failed.\n");
        return result;
    }
    // The file holds the SS pool's area, every byte of it written by the packer.
    result = path == nullptr ? KIMG_FAILED : m_pool.SavePool(buffer.data(), area, plat::NativeSeparators(path).c_str());
    if (result != 0) {
        Debug("ERROR: Save file is failed.\n");
        return result;
    }
    // The image size becomes the area's size, not the size of the rounded buffer.
    m_imageSize = area;
    return KIMG_OK;
}

long CImgFlash::SetDeviceName(unsigned char* name, unsigned int length) {
    return m_pool.SetKeyContext(ECK_KEY_DEVICE_NAME, name, length);
}

long CImgFlash::SetDeviceAddress(unsigned char* address) {
    return m_pool.SetKeyContext(ECK_KEY_ADDRESS, address, ECK_ADDRESS_SIZE);
}

long CImgFlash::GetDeviceName(unsigned char* out) {
    return m_pool.GetKeyContext(ECK_KEY_DEVICE_NAME, out, ECK_DEVICE_NAME_SIZE);
}

long CImgFlash::GetDeviceAddress(unsigned char* out) {
    return m_pool.GetKeyContext(ECK_KEY_ADDRESS, out, ECK_DEVICE_NAME_SIZE);
}

long CImgFlash::GetECKVersion(unsigned char* out) {
    return m_pool.GetKeyContext(ECK_KEY_VERSION, out, ECK_VERSION_MIN_SIZE);
}

long CImgFlash::GetDeviceNameEx(unsigned char* out, unsigned int* length, unsigned int* position) {
    return m_pool.GetKeyContextEx(ECK_KEY_DEVICE_NAME, out, length, position);
}

long CImgFlash::GetDeviceAddressEx(unsigned char* out, unsigned int* length, unsigned int* position) {
    return m_pool.GetKeyContextEx(ECK_KEY_ADDRESS, out, length, position);
}

unsigned short CImgFlash::GetFlashHeader(unsigned char* out) const {
    std::memcpy(out, m_flashInit, kFlashInitSize);
    return kFlashInitSize;
}
