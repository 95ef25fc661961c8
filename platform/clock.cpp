/*
 * Sends tick, sleep and local-time calls through replaceable std::function hooks held in one
 * mutex-guarded Seams. Each call copies its hook under the lock, runs it outside the lock, and
 * uses the real clock when the hook is empty. UseVirtualTime installs a tick and a sleeper that
 * share one atomic counter.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace plat {
namespace {

struct Seams {
    std::mutex mutex;
    std::function<uint32_t()> tick;
    std::function<void(uint32_t)> sleeper;
    std::function<LocalTime()> now;
};

Seams& State() {
    // A function-local static is built on first use, so hooks can be set from the initialisers of
    // other statics.
    static Seams s;
    return s;
}

std::atomic<uint32_t> g_virtualTick{0};

uint32_t RealTick() {
    using namespace std::chrono;
    // Truncating to 32 bits makes the tick wrap about every 49.7 days.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

LocalTime RealLocalTime() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    std::tm tm {};
    ::localtime_r(&secs, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.weekday = tm.tm_wday;
    // The milliseconds come from the same now as secs, so the two agree.
    t.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return t;
}

template <typename F>
F Get(F Seams::*member) {
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns a copy, so the lock is released before the hook runs and a hook may call Set without
    // deadlock.
    return s.*member;
}

template <typename F>
void Set(F Seams::*member, F value) {
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.*member = std::move(value);
}

}  // namespace

uint32_t TimeGetTime() {
    auto tick = Get(&Seams::tick);
    return tick ? tick() : RealTick();
}

void Sleep(uint32_t ms) {
    auto sleeper = Get(&Seams::sleeper);
    if (sleeper) {
        sleeper(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

LocalTime GetLocalTime() {
    auto now = Get(&Seams::now);
    return now ? now() : RealLocalTime();
}

std::string FormatLocalTime(const char* format, const LocalTime& t) {
    std::tm tm {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_wday = t.weekday;
    char buf[256];
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    // strftime returns 0 when the text would not fit in 256 bytes, which gives an empty string.
    return std::string(buf, n);
}

void SetTickSource(std::function<uint32_t()> tick) { Set(&Seams::tick, std::move(tick)); }
void SetSleeper(std::function<void(uint32_t)> sleeper) { Set(&Seams::sleeper, std::move(sleeper)); }
void SetLocalTimeSource(std::function<LocalTime()> now) { Set(&Seams::now, std::move(now)); }

void UseVirtualTime(uint32_t startTick) {
    g_virtualTick = startTick;
    SetTickSource([] { return g_virtualTick.load(); });
    SetSleeper([](uint32_t ms) {
        g_virtualTick += ms;
        // Sleep(100) only adds 100 to the counter. Yielding still lets other threads run.
        std::this_thread::yield();
    });
}

// Only the tick and the sleeper are cleared, so a local-time source set earlier stays in place.
void UseRealTime() {
    SetTickSource({});
    SetSleeper({});
}

}  // namespace plat
