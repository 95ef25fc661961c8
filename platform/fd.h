#pragma once
// A file descriptor that closes itself, and whole-buffer read and write loops that retry when a
// signal interrupts them.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/export.h"

namespace plat {

class PLATFORM_API Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release();
    // Closes now; false when the close reports an error (a write that did not land).
    bool close();

private:
    int fd_ = -1;
};

// Writes all size bytes (at offset with pwrite when offset is not kNoOffset); false on an error
// or a descriptor that takes nothing.
constexpr uint64_t kNoOffset = UINT64_MAX;
PLATFORM_API bool WriteAll(int fd, const void* data, size_t size, uint64_t offset = kNoOffset);
// Reads until size bytes have come; false on an error or an end of file first.
PLATFORM_API bool ReadAll(int fd, void* data, size_t size);

// Writes size bytes to a non-blocking descriptor, waiting in poll for room until timeoutMs has
// passed. The count written: size, or less when the time ran out or the descriptor failed or hung
// up first.
PLATFORM_API size_t WriteAllWithin(int fd, const void* data, size_t size, uint32_t timeoutMs);

// The time left until deadline as a poll timeout in milliseconds; 0 once it has passed.
PLATFORM_API int PollTimeoutMs(std::chrono::steady_clock::time_point deadline);

}  // namespace plat
