#pragma once
// A millisecond stopwatch that writes the time it measured as text.

#include <cstdint>

#include "engine/export.h"

class VANTRIC_API CMiscEngine {
public:
    // Room of the elapsed-time text, terminator included.
    static constexpr unsigned kElapsedTextSize = 16;

    CMiscEngine();
    ~CMiscEngine();
    CMiscEngine(const CMiscEngine&) = delete;
    CMiscEngine& operator=(const CMiscEngine&) = delete;

    // Start and end at 0.
    void Init();
    // Start and end at the current tick.
    void StartTimer();
    // Stops the measurement and writes "999 ms", "2 s" or "1.050 s" into out (kElapsedTextSize
    // characters).
    void RetrieveTimeElapsed(char* out);

private:
    struct Ticks {
        uint32_t start;
        uint32_t end;
    };
    Ticks* m_ticks;
};
