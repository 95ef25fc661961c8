#pragma once
// The rate a port user set on a pseudo-terminal, seen from the master side. A pseudo-terminal
// moves bytes whatever the rate; the simulator compares this rate with its own to tell whether
// the two ends of a real line would understand each other.

#include <cstdint>

namespace devsim {

// The slave's output rate in baud, 0 when it cannot be read.
uint32_t SlaveBaud(int masterFd);

}  // namespace devsim
