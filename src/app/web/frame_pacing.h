// How the frame limiter's sleep is carried out under the page's frame
// callback: plain C++, built on the desktop as well for its tests.
#pragma once

#include <cstdint>

namespace app::web {

// How one sleep of the frame limiter is spent in the page.
enum class WaitKind {
    AnimationFrame,   // until the browser's next frame callback
    Timer,            // a timer of `ms` milliseconds
    None,             // return at once: the limiter spins the rest
};
struct Wait {
    WaitKind kind = WaitKind::None;
    uint32_t ms = 0;
};

// Half a refresh of a 60 Hz display, microseconds. Waiting for the next frame
// callback only while more than this is left makes two refreshes one frame
// of the show: the second callback comes at 1/30 s give or take the
// callback's jitter, and the little that may be left then is not waited for
// with a third one (which would give 20 frames a second).
inline constexpr uint32_t kHalfRefreshUs = 8333;
// A frame that ends late moves the next one away from the display's refresh,
// and once that drift reaches half a refresh a whole refresh is lost (a
// frame of 1/20 s). Timers fire late, by a tenth of a millisecond or by
// several, so a timer sleeps what is left but a slack of the lateness seen
// so far, and the limiter spins the rest: the frame then ends within the
// clock's resolution of its time, and the drift stays that small.
class SleepPlanner {
public:
    static constexpr uint32_t kMinSlackUs = 1000;
    static constexpr uint32_t kMaxSlackUs = 6000;

    Wait Plan(uint32_t us) const;
    // A timer of `ms` took `tookUs`.
    void TimerFired(uint32_t ms, double tookUs);
    uint32_t SlackUs() const { return slackUs_; }

private:
    double lateUs_ = 0;   // a running mean of how late timers fire
    uint32_t slackUs_ = 1500;
};

}  // namespace app::web
