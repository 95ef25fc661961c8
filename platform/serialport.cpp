/*
 * Drives a serial device through termios: Open locks the device file, sets raw 8N1 and the rate,
 * and only then stores the descriptor. Rates in kRates go through termios B constants; any other
 * rate goes to SetArbitraryBaud. Read waits with poll against one deadline, and marks the port
 * gone on a hang-up or a hard error. Write and the wait sums come from the fd helpers. Drain
 * watches the driver's output queue until it is empty. Close releases the descriptor, and the lock
 * with it.
 */
#include "platform/serialport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/comports.h"
#include "platform/fd.h"
#include "platform/serialport_termios2.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

struct RateConstant {
    uint32_t baud;
    speed_t constant;
};

// Only these rates have a B constant; any other positive rate, such as 250000, goes to
// SetArbitraryBaud.
constexpr RateConstant kRates[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

bool FindRateConstant(uint32_t baud, speed_t& out) {
    for (const auto& r : kRates) {
        if (r.baud == baud) {
            out = r.constant;
            return true;
        }
    }
    return false;
}

// Maps errno from open to a kSerial result, so a missing device and a busy or forbidden one can be
// told apart; for example, ENXIO gives kSerialNotFound and EBUSY gives kSerialAccessDenied.
int OpenError(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return kSerialNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
        return kSerialAccessDenied;
    default:
        return kSerialFailed;
    }
}

// Raw 8N1, no flow control, reads that never block in the driver (waits go through poll).
bool MakeRaw(int fd) {
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    // cfmakeraw leaves framing to the caller: parity, two stop bits and RTS/CTS are cleared, and
    // CLOCAL makes the port ignore the modem control lines.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool ApplyBaud(int fd, uint32_t baud) {
    speed_t constant = 0;
    // A rate missing from the table, such as 250000, takes the termios2 path instead.
    if (!FindRateConstant(baud, constant)) return detail::SetArbitraryBaud(fd, baud);
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0) return false;
    if (::cfsetispeed(&tio, constant) != 0 || ::cfsetospeed(&tio, constant) != 0) return false;
    tio.c_cflag &= ~CIBAUD;  // input at the output rate, also after an arbitrary rate
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Any of these poll results means the line or the descriptor can no longer be used.
constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { Close(); }

int SerialPort::Open(const std::string& device, uint32_t baud) {
    // Closing first means a failed Open leaves the port closed, rather than still open on the
    // previous device.
    Close();
    if (baud == 0) return kSerialFailed;
    // O_NOCTTY keeps the device from becoming the controlling terminal, O_NONBLOCK keeps open from
    // waiting on the line, and O_CLOEXEC keeps the descriptor out of exec'd programs.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenError(errno);
    // The advisory exclusive lock makes a second opener that also uses flock fail with
    // EWOULDBLOCK, which is reported as kSerialAccessDenied.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? kSerialAccessDenied : kSerialFailed;
    }
    if (!MakeRaw(fd) || !ApplyBaud(fd, baud)) {
        ::close(fd);
        return kSerialFailed;
    }
    // The members change only after every step has succeeded; each failure above closes its own
    // descriptor.
    fd_ = fd;
    baud_ = baud;
    // gone_ is reset here and not in Close, so Gone stays true after Close until the next
    // successful Open.
    gone_ = false;
    return kSerialOk;
}

int SerialPort::OpenCom(unsigned comNumber, uint32_t baud) {
    auto device = ComDevicePath(comNumber);
    // An unknown COM number closes the port as Open would, so both paths leave the same state.
    if (!device) {
        Close();
        return kSerialNotFound;
    }
    return Open(*device, baud);
}

void SerialPort::Close() {
    if (fd_ < 0) return;
    ::close(fd_);  // also drops the lock
    fd_ = -1;
    baud_ = 0;
}

bool SerialPort::IsOpen() const { return fd_ >= 0; }

bool SerialPort::SetBaudRate(uint32_t baud) {
    // On failure baud_ keeps the old rate.
    if (fd_ < 0 || baud == 0 || !ApplyBaud(fd_, baud)) return false;
    baud_ = baud;
    return true;
}

uint32_t SerialPort::BaudRate() const { return baud_; }

size_t SerialPort::Write(const uint8_t* data, size_t size, uint32_t timeoutMs) {
    if (fd_ < 0 || data == nullptr) return 0;
    return WriteAllWithin(fd_, data, size, timeoutMs);
}

long SerialPort::Read(uint8_t* data, size_t size, uint32_t timeoutMs) {
    if (fd_ < 0) return -1;
    if (data == nullptr || size == 0) return 0;
    // The deadline is fixed once, so a restart after EINTR or a wakeup without data does not
    // lengthen the whole wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p {fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, PollTimeoutMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Hung();
        }
        // poll timed out: no data within timeoutMs.
        if (ready == 0) return 0;
        if ((p.revents & POLLIN) != 0) {
            ssize_t n = ::read(fd_, data, size);
            if (n > 0) return static_cast<long>(n);
            // EAGAIN, EINTR or a zero-byte read loop back and wait again; any other read error
            // counts as a hang-up.
            if (n < 0 && errno != EAGAIN && errno != EINTR) return Hung();
        }
        // The hang-up is checked after the read, so data that arrived with the hang-up is returned
        // before the port is marked gone.
        if ((p.revents & kGone) != 0) return Hung();
        if (PollTimeoutMs(deadline) == 0) return 0;
    }
}

// This is the only place that sets gone_; only Read reaches it.
long SerialPort::Hung() {
    gone_ = true;
    return -1;
}

void SerialPort::Purge() {
    if (fd_ >= 0) ::tcflush(fd_, TCIOFLUSH);
}

bool SerialPort::Drain() {
    if (fd_ < 0) return false;
    int queued = 0;
    // TIOCOUTQ gives the number of bytes still in the driver's output queue.
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return false;
    if (queued <= 0) return true;
    // Twice the line time of what is queued (10 bits a byte), plus a margin for the driver.
    const uint64_t lineMs = static_cast<uint64_t>(queued) * 10u * 1000u / (baud_ ? baud_ : 1u);
    const auto deadline = Clock::now() + std::chrono::milliseconds(2 * lineMs + 500);
    while (Clock::now() < deadline) {
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return false;
        if (queued <= 0) return true;
        // The queue is checked about once a millisecond; false when the deadline passes with bytes
        // still queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace plat
