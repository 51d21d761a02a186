// Holds the frame rate at 30 frames per second or less.
#pragma once

#include <cstdint>
#include <utility>

#include "app/platform/platform.h"

namespace app {

class FrameLimiter {
public:
    explicit FrameLimiter(platform::LimiterClock clock) : clock_(std::move(clock)) {}

    // Returns once at least 1/30 s has passed since the end of the previous
    // call (at once on the first call). The interval is measured from the end
    // of one wait to the end of the next, so it includes the frame's work.
    void Limit();

    uint64_t CounterMark() const { return counterMark_; }
    uint32_t TickMark() const { return tickMark_; }

private:
    void WaitOnCounter(uint64_t frequency);
    void WaitOnTicks();

    platform::LimiterClock clock_;
    uint64_t counterMark_ = 0;
    uint32_t tickMark_ = 0;
};

}  // namespace app
