#pragma once
// A whole file in one owned heap buffer. The buffer holds the requested size rounded up to 256
// bytes plus 4, every byte past the data 0xFF (erased flash), so readers may look 4 bytes past the
// end. The length is the count of valid bytes and is not tied to the buffer's room.

#include <cstdint>
#include <string>

#include "image/export.h"

class FIMBREL_API CImageFile {
public:
    // Files from this size on are refused (their length does not fit the buffer's size type).
    static constexpr uint64_t kMaxFileSize = 0x80000000ull;

    CImageFile();
    ~CImageFile();
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    // Reads the whole file; 0 when every byte was read, 1 otherwise. A file that cannot be opened
    // (or is not a regular file, or is 2 GiB or more) leaves the object as it was.
    long LoadImageFile(const std::string& path);
    // Creates (or truncates) path with the first min(length, count) bytes of the buffer; 0 only when
    // every byte was written. A length past the buffer's room gives 1 and leaves path untouched.
    long WriteImageFile(const std::string& path, unsigned int count);
    long WriteImageFile(const std::string& path);
    // Cuts an existing file to size bytes when it is longer; never grows it. 1 when the file cannot
    // be opened for reading and writing or cut.
    long CutOffFile(const std::string& path, unsigned int size);

    // Frees the buffer and allocates (size rounded up to 256) + 4 bytes of 0xFF (a negative size
    // counts as 0); the length stays.
    void MallocBuffer(int size);
    void DeleteBuffer();

    uint8_t* GetFileBuffer();
    // The address of the length, through which callers read and set it.
    uint32_t* GetFileLength();
    uint32_t GetSize() const;
    void SetSize(int size);
    std::string GetName() const;
    void SetFileName(const std::string& name);
    bool IsMustWrite() const;

protected:
    void Release();
    // Forgets buffer, length and name without freeing anything.
    void Initial();

private:
    void TakeBuffer(uint8_t* buffer, uint64_t capacity);

    uint8_t* buffer_;
    uint32_t length_;
    std::string name_;
    uint64_t capacity_;
};
