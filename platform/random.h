#pragma once
// The platform's pseudo-random generator: 15-bit results, the usual linear congruential steps and
// the same start as an unseeded C runtime. A seam lets tests supply their own numbers.

#include <functional>

#include "platform/export.h"

namespace plat {

constexpr int kRandMax = 0x7FFF;

PLATFORM_API int Rand();
PLATFORM_API void SRand(unsigned seed);
// Replaces the generator; an empty function restores it.
PLATFORM_API void SetRandSource(std::function<int()> source);

}  // namespace plat
