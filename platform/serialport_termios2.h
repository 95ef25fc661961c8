#pragma once
// Rates without a B constant, through the termios2 interface. Kept apart from <termios.h>, whose
// declarations clash with the kernel's.

#include <cstdint>

namespace plat::detail {

// Sets input and output rate of an open terminal to baud; false when the driver refuses it.
bool SetArbitraryBaud(int fd, uint32_t baud);

}  // namespace plat::detail
