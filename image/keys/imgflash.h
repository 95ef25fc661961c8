#pragma once
// A key image held in memory for inspection and light editing: its header, its SS and DS keys as
// a key list, and its SS pool as a key image file; device name and address edits, the SS pool
// written back as a file, and an image split into one file per pool.

#include <cstdint>

#include "image/export.h"
#include "image/keys/fiheader.h"
#include "image/keys/fipool.h"
#include "image/keys/fiwrite.h"

class FIMBREL_API CImgFlash {
public:
    static constexpr unsigned kFlashInitSize = 12;

    CImgFlash();
    CImgFlash(const CImgFlash&) = delete;
    CImgFlash& operator=(const CImgFlash&) = delete;
    ~CImgFlash();

    // Deletes every key of the list and frees the SS pool copy and its pages; 0.
    long ManualRelease();
    // A key image file, its pools descrambled and parsed.
    long ParseFlash(const char* path);
    // Its header alone.
    long ParseHeader(const char* path);
    // The ECK partition of a whole-flash image, taken from the image's own bytes by its entry of
    // the partition table; 0 without parsing anything when that entry is empty.
    long ParseFirmware(const char* path);
    // The SS pool, re-laid out from the key list and scrambled, as a file of the SS pool's area
    // size; image size := that size.
    long PacketFlash(const char* path);

    long SetDeviceName(unsigned char* name, unsigned int length);
    long SetDeviceAddress(unsigned char* address);
    // out has room for 64 bytes.
    long GetDeviceName(unsigned char* out);
    long GetDeviceAddress(unsigned char* out);
    long GetECKVersion(unsigned char* out);
    // *length going in: the room of out; coming out: the key's size. *position: its position.
    long GetDeviceNameEx(unsigned char* out, unsigned int* length, unsigned int* position);
    long GetDeviceAddressEx(unsigned char* out, unsigned int* length, unsigned int* position);

    unsigned short GetFlashVersion(bool adjust) const { return m_header.GetVersion(adjust); }
    // The 12-byte flash init; 12.
    unsigned short GetFlashHeader(unsigned char* out) const;
    unsigned int GetImageSize() const { return m_imageSize; }
    unsigned char* GetFlashInit() { return m_flashInit; }
    CFiWrite& GetWrite() { return m_write; }
    CFiPool& GetPool() { return m_pool; }
    CFiHeader& GetFlsHeader() { return m_header; }

protected:
    // The header from length bytes of image (its SS pool descrambled in place with decrypt) and,
    // with pools, the SS and DS keys and the SS pool copy.
    long ParseFlashImage(unsigned char* image, unsigned int length, bool pools, bool decrypt);
    // Writes the SS, DS, SH and DH pools of image as "<name>_ss.kfi" ... beside path.
    long ParseFlashImage2(unsigned char* image, unsigned int length, const char* path);

private:
    // The header, flash init and pool descriptors of image; with pools, its key list.
    long TakeHeaderAndPools(unsigned char* image, unsigned int length, bool pools, bool decrypt);
    long ParseFile(const char* path, bool pools);

    uint32_t m_imageSize;
    unsigned char m_flashInit[kFlashInitSize];
    CFiHeader m_header;
    CFiPool m_pool;
    CFiWrite m_write;
};
