#include "devsim/slaverate.h"

// The kernel's termios2 (rates as numbers) clashes with <termios.h>, so this file uses it alone.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace devsim {

uint32_t SlaveBaud(int masterFd) {
    // On a master, the terminal ioctls reach the slave's settings.
    struct termios2 tio {};
    if (masterFd < 0 || ::ioctl(masterFd, TCGETS2, &tio) != 0) return 0;
    return tio.c_ospeed;
}

}  // namespace devsim
