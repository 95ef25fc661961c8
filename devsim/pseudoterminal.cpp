/*
 * Runs a pseudo-terminal pair and serves the device from its master side. Open creates and unlocks
 * the master, opens the slave raw, and makes the master non-blocking. Read, Write, WaitDelivered
 * and DropInput work on the pair that Open made. If any step inside Open fails, both ends are
 * closed before the failure text is returned, so a failed Open leaves nothing open.
 */
#include "devsim/pseudoterminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/fd.h"

namespace devsim {
namespace {

// The failing call's name followed by the text for errno; it is built before Close runs, so the
// close calls cannot replace errno first.
std::string Failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The fd is set to -1 after closing, so a later Close, or the destructor after Close, never closes
// the same number twice.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

PseudoTerminal::~PseudoTerminal() { Close(); }

std::string PseudoTerminal::Open() {
    // A second Open first releases the earlier pair, so the object never holds two.
    Close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return Failed("posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        std::string why = Failed("grantpt/unlockpt");
        Close();
        return why;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        std::string why = Failed("ptsname_r");
        Close();
        return why;
    }
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        std::string why = Failed("open pty slave");
        Close();
        return why;
    }
    struct termios tio {};
    if (::tcgetattr(slave_, &tio) != 0) {
        std::string why = Failed("tcgetattr");
        Close();
        return why;
    }
    ::cfmakeraw(&tio);
    // VMIN 1 with VTIME 0: a read on the slave waits for at least one byte and uses no inter-byte
    // timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetspeed(&tio, B115200);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        std::string why = Failed("tcsetattr");
        Close();
        return why;
    }
    // The master becomes non-blocking so a read that finds nothing gives EAGAIN, which Read turns
    // into 0.
    int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    slavePath_ = name;
    return {};
}

void PseudoTerminal::Close() {
    CloseFd(slave_);
    CloseFd(master_);
    slavePath_.clear();
}

long PseudoTerminal::Read(uint8_t* data, size_t size, int timeoutMs) {
    if (master_ < 0) return -1;
    struct pollfd p {master_, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    // A signal that interrupts the poll counts as a time-out, not as a lost line.
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    // Woken without input: an error or invalid descriptor means the line is gone, and any other
    // event gives 0.
    if ((p.revents & POLLIN) == 0) return (p.revents & (POLLERR | POLLNVAL)) != 0 ? -1 : 0;
    ssize_t got = ::read(master_, data, size);
    if (got > 0) return got;
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;
}

size_t PseudoTerminal::Write(const uint8_t* data, size_t size, int timeoutMs) {
    if (master_ < 0) return 0;
    return plat::WriteAllWithin(master_, data, size, timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0);
}

bool PseudoTerminal::WaitDelivered(int timeoutMs) {
    if (slave_ < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Written bytes reach the slave's queue a moment later, through the kernel's flip buffer.
    ::usleep(20000);
    for (;;) {
        int pending = 0;
        // The slave's input queue holds what was written here and not yet read on that side.
        if (::ioctl(slave_, FIONREAD, &pending) != 0) return false;
        if (pending == 0) return true;
        // The loop gives up once the deadline has passed and sleeps 2 ms between checks.
        if (plat::PollTimeoutMs(deadline) == 0) return false;
        ::usleep(2000);
    }
}

void PseudoTerminal::DropInput() {
    // Flushing input on the master throws away what the slave side wrote and the master has not
    // read.
    if (master_ >= 0) ::tcflush(master_, TCIFLUSH);
}

}  // namespace devsim
