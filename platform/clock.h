#pragma once
// Time: a wrapping 32-bit millisecond tick, a sleep and the local time, each behind a seam so
// tests can run waits without real delay and fix the date.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/export.h"

namespace plat {

struct LocalTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 4;  // 0 Sunday
};

PLATFORM_API uint32_t TimeGetTime();
PLATFORM_API void Sleep(uint32_t ms);
PLATFORM_API LocalTime GetLocalTime();
// strftime-style text of a local time (%Y %m %d %H %M %S and the rest).
PLATFORM_API std::string FormatLocalTime(const char* format, const LocalTime& t);

// Seams; an empty function restores the real source.
PLATFORM_API void SetTickSource(std::function<uint32_t()> tick);
PLATFORM_API void SetSleeper(std::function<void(uint32_t)> sleeper);
PLATFORM_API void SetLocalTimeSource(std::function<LocalTime()> now);
// Virtual time: Sleep returns at once and moves the tick on by its length.
PLATFORM_API void UseVirtualTime(uint32_t startTick = 0);
PLATFORM_API void UseRealTime();

}  // namespace plat
