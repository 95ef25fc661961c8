/*
 * Program name and version as compile-time string constants.
 */
#pragma once

namespace corvel {

inline constexpr const char* kProgramName = "Quillon";
inline constexpr const char* kProgramVersion = "1.0.1";

}  // namespace corvel
