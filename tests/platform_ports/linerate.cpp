/*
 * Opens the terminal without blocking and without making it the controlling terminal, then reads
 * the kernel's termios2 through TCGETS2 and returns its separate input and output speeds; if the
 * open or the ioctl fails, both rates stay zero.
 */
#include "tests/platform_ports/linerate.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace porttest {

LineRates RecordedRates(const std::string& path) {
    LineRates rates;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return rates;
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) == 0) {
        rates.input = tio.c_ispeed;
        rates.output = tio.c_ospeed;
    }
    ::close(fd);
    return rates;
}

}  // namespace porttest
