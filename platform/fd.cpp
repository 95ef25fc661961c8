/*
 * Implements the owning descriptor and the looping I/O helpers. Fd holds -1 when empty, and moves
 * transfer through release, so only one object closes a given descriptor. WriteAll and ReadAll
 * block until every byte has moved, retrying on EINTR. WriteAllWithin writes to a non-blocking
 * descriptor and polls for room against one steady-clock deadline, converted by PollTimeoutMs.
 */
#include "platform/fd.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace plat {
namespace {

// poll reports these in revents even when not requested; any of them means no more output can go
// through.
constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        // The self-move check keeps the descriptor from being closed before it is taken back.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool Fd::close() {
    const int fd = release();
    // Returns false both for an empty Fd and for a failing close; the descriptor is forgotten
    // either way, so the destructor never closes it a second time.
    return fd >= 0 && ::close(fd) == 0;
}

bool WriteAll(int fd, const void* data, size_t size, uint64_t offset) {
    const auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // pwrite leaves the file position alone, so the offset is advanced by hand below to
        // continue a partial write at the right place.
        const ssize_t n = offset == kNoOffset ? ::write(fd, at, size) : ::pwrite(fd, at, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure; otherwise a descriptor that accepts nothing would
        // loop forever.
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
        if (offset != kNoOffset) offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    auto* at = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        // 0 means end of file came before size bytes did.
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

size_t WriteAllWithin(int fd, const void* data, size_t size, uint32_t timeoutMs) {
    const auto* at = static_cast<const uint8_t*>(data);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, at + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means the non-blocking buffer is full and falls through to poll; any other error
        // ends the loop with the partial count.
        if (n < 0 && errno != EAGAIN) break;
        // The deadline is fixed before the loop, so timeoutMs bounds the whole call, not each
        // poll.
        const int left = PollTimeoutMs(deadline);
        if (left == 0) break;
        pollfd p {fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, left);
        // An interrupted poll goes back to the write, which then polls again with the time still
        // left.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & kGone) != 0) break;
    }
    return done;
}

int PollTimeoutMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Clamping turns a passed deadline into 0 and keeps the value within poll's int; a deadline
    // 250 ms ahead gives 250.
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

}  // namespace plat
