/*
 * Measures milliseconds between StartTimer and RetrieveTimeElapsed from the platform tick, keeping
 * both ticks in a heap-held pair. The difference is written as milliseconds, whole seconds, or
 * seconds with three decimals.
 */
#include "engine/miscengine.h"

#include <cstdio>

#include "platform/clock.h"

namespace {
constexpr uint32_t kMsPerSecond = 1000;
}

CMiscEngine::CMiscEngine() : m_ticks(new Ticks) {}

CMiscEngine::~CMiscEngine() { delete m_ticks; }

void CMiscEngine::Init() { *m_ticks = {0, 0}; }

void CMiscEngine::StartTimer() {
    // The timer resolution is already 1 ms here; the tick is all there is to take.
    const uint32_t now = plat::TimeGetTime();
    *m_ticks = {now, now};
}

void CMiscEngine::RetrieveTimeElapsed(char* out) {
    m_ticks->end = plat::TimeGetTime();
    // When the tick has not moved since the start, it is read once more; the result can still be 0
    // ms.
    if (m_ticks->end == m_ticks->start) m_ticks->end = plat::TimeGetTime();
    if (out == nullptr) return;
    const uint32_t elapsed = m_ticks->end - m_ticks->start;  // wraps like the tick
    const unsigned seconds = elapsed / kMsPerSecond;
    const unsigned rest = elapsed % kMsPerSecond;
    if (seconds == 0) {
        std::snprintf(out, kElapsedTextSize, "%u ms", rest);
    } else if (rest == 0) {
        std::snprintf(out, kElapsedTextSize, "%u s", seconds);
    } else {
        // The remainder is padded to three digits: 1050 ms gives seconds 1 and rest 50, so "1.050
        // s".
        std::snprintf(out, kElapsedTextSize, "%u.%03u s", seconds, rest);
    }
}
