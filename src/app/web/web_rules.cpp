#include "app/web/web_rules.h"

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

std::string PageTitle(const MediaState& state) {
    if (state.track < 0 || state.title.empty()) return kMediaIdentity;
    return state.title + " \u2014 " + kMediaIdentity;
}

const char* PlaybackStateName(PlaybackStatus status) {
    switch (status) {
    case PlaybackStatus::Playing: return "playing";
    case PlaybackStatus::Paused: return "paused";
    case PlaybackStatus::Stopped: break;
    }
    return "none";
}

std::optional<presentation::PlayerRequest> RequestOfAction(std::string_view action) {
    using presentation::PlayerRequest;
    struct Pair {
        std::string_view action;
        PlayerRequest request;
    };
    static constexpr Pair kActions[] = {
        {"play", PlayerRequest::Play},       {"pause", PlayerRequest::Pause},
        {"stop", PlayerRequest::Stop},       {"nexttrack", PlayerRequest::Next},
        {"previoustrack", PlayerRequest::Previous},
    };
    for (const Pair& p : kActions)
        if (p.action == action) return p.request;
    return std::nullopt;
}

void FrameCost::WaitStarts(double nowUs) {
    if (!lastReadUs_) return;   // the first wait: no frame before it
    totalUs_ += nowUs - *lastReadUs_;
    ++frames_;
    lastReadUs_.reset();
}

}  // namespace app::web
