#pragma once
// The line faults a reply meets on its way to the host: a byte lost, the reply cut short or sent
// twice, garbage before it. The same for the pseudo-terminal device and the in-process one.

#include <cstdint>
#include <random>
#include <vector>

#include "devsim/deviceoptions.h"

namespace devsim {

// Applies the faults due to reply number n (counted from 1) to its bytes.
void ApplyReplyFaults(const FaultOptions& faults, uint64_t n, std::mt19937& random, std::vector<uint8_t>& bytes);

}  // namespace devsim
