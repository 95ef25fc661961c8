/*
 * Appends to and creates report files with POSIX calls. AppendWhole issues one write on an
 * O_APPEND descriptor and repeats it only when interrupted. When the write lands only partly, it
 * truncates the file back to its size at open. CreateOrKeep uses O_EXCL to tell a new file from an
 * existing one.
 */
#include "station/reportfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvel {
namespace {

// Removes a partly written text again; when even that fails the file keeps it.
bool CutBack(int fd, off_t size) { return ::ftruncate(fd, size) == 0; }

}  // namespace

bool AppendWhole(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    ssize_t written;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    const bool whole = written >= 0 && static_cast<size_t>(written) == text.size();
    if (!whole && written > 0 && sized) CutBack(fd, before.st_size);
    ::close(fd);
    return whole;
}

bool CreateOrKeep(const std::string& path, bool& created) {
    created = false;
    // On EEXIST the existing file is opened for writing, so an unwritable one still fails; any
    // other error fails at once.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        created = true;
    } else if (errno == EEXIST) {
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace corvel
