#include "app/core/frame_limiter.h"

#include "app/platform/platform.h"

namespace app {

namespace {
constexpr double kMaxRate = 30.0;
// What is left of the wait is spun, not slept, below this much: a sleep may
// oversleep by a fraction of a millisecond, a spin never does. Every
// microsecond spun is a microsecond of CPU, 30 times a second.
constexpr double kSpinUs = 200.0;
}  // namespace

void FrameLimiter::Limit() {
    uint64_t frequency = 0;
    if (clock_.queryFrequency(frequency) && frequency != 0)
        WaitOnCounter(frequency);
    else
        WaitOnTicks();
}

void FrameLimiter::WaitOnCounter(uint64_t frequency) {
    for (;;) {
        const uint64_t now = clock_.readCounter();
        const uint64_t passed = now - counterMark_;
        // A rate of exactly 30 ends the wait; no time passed is an infinite rate.
        const double rate = double(frequency) / double(passed);
        if (!(rate > kMaxRate)) break;
        const double leftUs = (double(frequency) / kMaxRate - double(passed)) * 1e6 / double(frequency);
        if (leftUs > kSpinUs) clock_.sleep(uint32_t(leftUs - kSpinUs));
    }
    counterMark_ = clock_.readCounter();
}

void FrameLimiter::WaitOnTicks() {
    for (;;) {
        const uint32_t passed = clock_.tickCount() - tickMark_;
        const double rate = 1000.0 / double(passed);
        if (!(rate > kMaxRate)) break;
        // 34 ms is the first whole count at which the rate is 30 or less;
        // the count moves in whole milliseconds, so the last one is spun.
        const double leftUs = (34.0 - double(passed)) * 1000.0;
        if (leftUs > 1000.0) clock_.sleep(uint32_t(leftUs - 1000.0));
    }
    tickMark_ = clock_.tickCount();
}

}  // namespace app
