/*
 * Holds one file's bytes in a heap buffer that is filled with 0xFF and has kSpare extra bytes,
 * together with a length and a name. LoadFile fills the buffer from disk, and the WriteFile
 * overloads save the buffer or given bytes. The length is kept apart from the allocation, so
 * writes are cut to the bytes actually allocated.
 */
#include "spiprog/sysfile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <new>

#include "platform/fileutil.h"
#include "platform/pathutil.h"
#include "spiprog/kspidiag.h"

namespace {

constexpr size_t kSpare = 4;
// Names are cut to this many characters.
constexpr size_t kMaxName = 255;
// The largest file that fits the buffer's int size and 32-bit length with its spare bytes.
constexpr uint64_t kMaxFile = INT_MAX - kSpare;

}  // namespace

CSysFile::CSysFile() : m_pBuffer(nullptr), m_nLength(0), m_nCapacity(0) {}

CSysFile::~CSysFile() { Release(); }

CSysFile::CSysFile(const CSysFile& other) : CSysFile() { *this = other; }

CSysFile& CSysFile::operator=(const CSysFile& other) {
    if (this == &other) return *this;
    Release();
    if (other.m_pBuffer != nullptr) {
        m_pBuffer = new unsigned char[other.m_nCapacity + kSpare];
        // The spare bytes are copied too. If other has no buffer, this object ends without one but
        // still takes other's length.
        std::memcpy(m_pBuffer, other.m_pBuffer, other.m_nCapacity + kSpare);
        m_nCapacity = other.m_nCapacity;
    }
    m_nLength = other.m_nLength;
    m_strName = other.m_strName;
    return *this;
}

long CSysFile::LoadFile(std::string path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || plat::DirExists(path)) {
        KSPI_ERROR_TRACE("NO EXIST [ %s ]!\n", path.c_str());
        return 1;
    }
    // The name is set before the size check, so a load that fails on size still changes the name.
    m_strName = plat::SplitPath(path).name.substr(0, kMaxName);
    uint64_t size = plat::FileSize(path).value_or(0);
    if (size == 0 || size > kMaxFile) {
        m_nLength = 0;
        return 1;
    }
    m_nLength = 0;
    // The length stays 0 until the buffer exists, so a failed allocation leaves a zero length.
    if (!MallocBuffer(static_cast<int>(size))) return 1;
    m_nLength = static_cast<unsigned int>(size);
    in.read(reinterpret_cast<char*>(m_pBuffer), static_cast<std::streamsize>(size));
    // A short read fails the call, although the length already holds the file size.
    return in.gcount() == static_cast<std::streamsize>(size) ? 0 : 1;
}

long CSysFile::WriteFile(std::string path, unsigned char* data, unsigned int length) {
    if (!plat::WriteWholeFile(path, data, length)) return 1;
    m_strName = path;
    return 0;
}

long CSysFile::WriteFile(std::string path, unsigned int count) {
    return WriteFile(path, m_pBuffer, std::min(_validBytes(), count));
}

long CSysFile::WriteFile(std::string path) { return WriteFile(path, _validBytes()); }

bool CSysFile::MallocBuffer(int n) {
    Release();
    // Release runs first, so a negative n leaves no buffer at all.
    if (n < 0) return false;
    m_pBuffer = new (std::nothrow) unsigned char[static_cast<size_t>(n) + kSpare];
    if (m_pBuffer == nullptr) return false;
    std::memset(m_pBuffer, 0xFF, static_cast<size_t>(n) + kSpare);
    m_nCapacity = static_cast<size_t>(n);
    return true;
}

void CSysFile::DeleteBuffer() { Release(); }

unsigned char* CSysFile::GetFileBuffer() { return m_pBuffer; }

unsigned int CSysFile::GetSize() { return m_nLength; }

unsigned int* CSysFile::GetFileLength() { return &m_nLength; }

void CSysFile::SetSize(int size) { m_nLength = static_cast<unsigned int>(size); }

std::string CSysFile::GetName() { return m_strName; }

void CSysFile::SetFileName(std::string name) { m_strName = std::move(name); }

bool CSysFile::IsMustWrite() { return m_nLength != 0; }

void CSysFile::Initial() {
    m_pBuffer = nullptr;
    m_nCapacity = 0;
    m_nLength = 0;
    m_strName.clear();
}

void CSysFile::Release() {
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    // The length and the name are kept.
    m_nCapacity = 0;
}

unsigned int CSysFile::_validBytes() const {
    // A length set above the allocation through SetSize is cut here, so no write reads past the
    // buffer.
    return static_cast<unsigned int>(std::min<size_t>(m_nLength, m_nCapacity));
}
