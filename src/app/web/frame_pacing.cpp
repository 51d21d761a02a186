#include "app/web/frame_pacing.h"

#include <algorithm>

namespace app::web {

Wait SleepPlanner::Plan(uint32_t us) const {
    if (us > kHalfRefreshUs) return {WaitKind::AnimationFrame, 0};
    // A timer of at least a millisecond, the slack spun after it.
    if (us >= slackUs_ + 1000) return {WaitKind::Timer, (us - slackUs_) / 1000};
    return {WaitKind::None, 0};
}

void SleepPlanner::TimerFired(uint32_t ms, double tookUs) {
    // Twice the usual lateness covers most timers; one later than that
    // costs a frame's drift, which the slack then grows to avoid.
    constexpr double kWeight = 1.0 / 8;
    const double late = std::max(0.0, tookUs - ms * 1000.0);
    lateUs_ += (late - lateUs_) * kWeight;
    slackUs_ = uint32_t(std::clamp(2 * lateUs_ + 500, double(kMinSlackUs), double(kMaxSlackUs)));
}

}  // namespace app::web
