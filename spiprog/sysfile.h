#pragma once
// A whole file in a 0xFF-filled buffer with 4 spare bytes, its length and its name.

#include <cstddef>
#include <string>

#include "spiprog/export.h"

class WYRLINK_API CSysFile {
public:
    CSysFile();
    ~CSysFile();
    // Copies own a buffer of their own.
    CSysFile(const CSysFile& other);
    CSysFile& operator=(const CSysFile& other);

    // 0 loaded; 1 when the file is missing, empty, too large or cannot be read.
    long LoadFile(std::string path);
    // Creates or truncates path with the bytes; the name becomes path. 0 done, 1 failed.
    long WriteFile(std::string path, unsigned char* data, unsigned int length);
    // The first min(length, count) bytes of the buffer.
    long WriteFile(std::string path, unsigned int count);
    long WriteFile(std::string path);

    // Replaces the buffer by n + 4 bytes of 0xFF (the length is kept); false when it cannot be made.
    bool MallocBuffer(int n);
    void DeleteBuffer();

    unsigned char* GetFileBuffer();
    unsigned int GetSize();
    unsigned int* GetFileLength();
    void SetSize(int size);
    std::string GetName();
    void SetFileName(std::string name);
    bool IsMustWrite();

protected:
    void Initial();
    void Release();

private:
    // Valid bytes of the buffer: the length, cut to what was allocated.
    unsigned int _validBytes() const;

    unsigned char* m_pBuffer;
    unsigned int m_nLength;
    std::string m_strName;
    size_t m_nCapacity;
};
