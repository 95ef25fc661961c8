#pragma once
// The moment a simulated device takes its nth request: a thread polls the device's request count
// every millisecond from construction until destruction (or until the count is reached).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

namespace benchwatch {

class RequestWatch {
public:
    using Clock = std::chrono::steady_clock;

    // requests() is the device's count of requests taken; target 0 watches nothing.
    RequestWatch(std::function<uint64_t()> requests, uint64_t target) {
        if (target == 0) return;
        thread_ = std::thread([this, requests = std::move(requests), target] {
            while (!stop_.load()) {
                if (requests() >= target) {
                    reachedAt_ = Clock::now().time_since_epoch().count();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~RequestWatch() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    RequestWatch(const RequestWatch&) = delete;
    RequestWatch& operator=(const RequestWatch&) = delete;

    // When the count was first seen at the target; nothing before that.
    std::optional<Clock::time_point> ReachedAt() const {
        const Clock::rep at = reachedAt_.load();
        if (at == kNotYet) return std::nullopt;
        return Clock::time_point(Clock::duration(at));
    }

private:
    static constexpr Clock::rep kNotYet = -1;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::rep> reachedAt_{kNotYet};
    std::thread thread_;
};

}  // namespace benchwatch
