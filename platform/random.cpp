/*
 * One mutex-guarded generator is shared by the whole process. While a source is set, Rand uses it
 * and leaves the congruential state untouched, so removing the source resumes the sequence where
 * it stopped.
 */
#include "platform/random.h"

#include <mutex>

namespace plat {
namespace {

struct Generator {
    std::mutex mutex;
    unsigned state = 1;
    std::function<int()> source;
};

Generator& Gen() {
    static Generator g;
    return g;
}

}  // namespace

int Rand() {
    Generator& g = Gen();
    std::lock_guard<std::mutex> lock(g.mutex);
    // Masking keeps any source's value within 0..kRandMax.
    if (g.source) return g.source() & kRandMax;
    // From state 1 this gives 2,745,024; shifting right by 16 yields 41.
    g.state = g.state * 214013u + 2531011u;
    return static_cast<int>((g.state >> 16) & kRandMax);
}

void SRand(unsigned seed) {
    Generator& g = Gen();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.state = seed;
}

void SetRandSource(std::function<int()> source) {
    Generator& g = Gen();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.source = std::move(source);
}

}  // namespace plat
