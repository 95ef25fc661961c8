/*
 * Turns POSIX file calls into boolean helpers built on Fd and WriteAll. Writers open the file and
 * write the whole buffer at explicit offsets, then return the result of close, so a deferred write
 * error still counts as failure. An early return leaves the closing to Fd's destructor.
 * ReplaceFile writes to a temporary file, calls fsync and then renames it over the target.
 */
#include "platform/fileutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

#include "platform/fd.h"


namespace fs = std::filesystem;

namespace plat {
namespace {

bool WriteNew(const std::string& path, const void* data, size_t size, int extraFlags) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extraFlags, 0644));
    if (!fd.ok()) return false;
    // Offset 0 with pwrite is the start of the file just truncated.
    if (!WriteAll(fd.get(), data, size, 0)) return false;
    return fd.close();
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts and a folder does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<uint64_t> FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool MakeDirs(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // The error code is ignored; DirExists decides, so an existing folder gives true and a path
    // taken by a file gives false.
    fs::create_directories(path, ec);
    return DirExists(path);
}

bool MakeParentDirs(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    // A bare file name has no parent, so there is nothing to create.
    return parent.empty() || MakeDirs(parent.string());
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The buffer is sized from fstat on the same descriptor; if the file shrinks before the read,
    // ReadAll meets end of file and the call fails.
    std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
    if (!ReadAll(fd.get(), data.data(), data.size())) return false;
    // out changes only on success.
    out.swap(data);
    return true;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
    return WriteNew(path, data, size, 0);
}

bool ReplaceFile(const std::string& path, const void* data, size_t size) {
    // A name of its own per call; the pseudo-random sequence of the process stays untouched.
    static std::atomic<unsigned> counter{0};
    // The pid and the counter make the name unique across processes and calls, for example
    // "a.ini.tmp1234_0"; O_EXCL below refuses a name that already exists.
    std::string temp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.ok()) return false;
    // fsync runs before the rename so the new content is on disk before the name points to it.
    bool ok = WriteAll(fd.get(), data, size, 0) && ::fsync(fd.get()) == 0;
    // close runs even after a failed write, and its own failure also counts.
    ok = fd.close() && ok;
    if (ok) {
        struct stat st {};
        // Copies the old file's permission bits so the replacement keeps its mode; a new path
        // keeps 0644 as masked by umask.
        if (::stat(path.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    }
    // The temporary is removed on any failure, and the original file is left unchanged.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool CreateFilledFile(const std::string& path, uint64_t size, uint8_t fill) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.ok()) return false;
    // Blocks are capped at 1 MiB. Size 3,000,000 writes 1,048,576, 1,048,576, then 902,848 bytes.
    // Size 0 writes nothing and leaves an empty file.
    std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(size, 1u << 20)), fill);
    for (uint64_t done = 0; done < size;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
        if (!WriteAll(fd.get(), block.data(), n, done)) return false;
        done += n;
    }
    return fd.close();
}

bool WriteAt(const std::string& path, uint64_t offset, const void* data, size_t size) {
    // Without O_CREAT a missing file fails, and without O_TRUNC the bytes around the write are
    // kept.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.ok()) return false;
    if (!WriteAll(fd.get(), data, size, offset)) return false;
    return fd.close();
}

bool CopyFileOver(const std::string& src, const std::string& dst) {
    std::vector<uint8_t> data;
    if (!ReadWholeFile(src, data)) return false;
    // The result is ignored; if dst is still not writable, the write below reports the failure.
    if (FileExists(dst)) ClearReadOnly(dst);
    return WriteWholeFile(dst, data.data(), data.size());
}

bool ClearReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Masking with 07777 passes only permission bits to chmod, dropping the file-type bits of
    // st_mode.
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool SetReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return ::chmod(path.c_str(), st.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace plat
