/*
 * Wraps a pseudo-terminal pair. The constructor opens the master and records the slave's path,
 * Send and Receive move bytes through the master, and CloseMaster ends the pair so the slave side
 * sees it hang up.
 */
#include "tests/platform_ports/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

#include "platform/fd.h"

namespace porttest {

Pty::Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return;
    const char* name = ::ptsname(master_);
    // ptsname is called first, but its name is used only when grantpt and unlockpt also succeed.
    // Any failure closes the master, so ok() reports false and slave_ stays empty.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || name == nullptr) {
        CloseMaster();
        return;
    }
    slave_ = name;
}

Pty::~Pty() { CloseMaster(); }

bool Pty::Send(const std::string& text) { return plat::WriteAll(master_, text.data(), text.size()); }

std::string Pty::Receive(size_t want, int timeoutMs) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < want) {
        // The time left is worked out again each round from the one deadline, so several partial
        // reads together never run past timeoutMs. A poll timeout or error, or a read of zero or
        // fewer bytes, ends the loop with whatever has arrived.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p {master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        ssize_t n = ::read(master_, buf, std::min(sizeof buf, want - got.size()));
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

void Pty::CloseMaster() {
    if (master_ >= 0) ::close(master_);
    // Setting -1 means a second call, such as the destructor's after an explicit CloseMaster,
    // closes nothing.
    master_ = -1;
}

}  // namespace porttest
