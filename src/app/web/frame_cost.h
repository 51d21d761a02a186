// The page's own figure of a frame's cost, for scripts/web-budgets.sh: the
// page publishes it only when built with NIMBRA_WEB_BENCH. Plain C++, built
// on the desktop as well for its tests.
#pragma once

#include <cstdint>
#include <optional>

namespace app::web {

// The mean time of a frame's own work (from the end of one limiter wait to
// the start of the next), for the figures: the browser's and the desktop's
// cost side by side.
class FrameCost {
public:
    // A limiter wait starts at `nowUs`.
    void WaitStarts(double nowUs);
    // A limiter wait has read the clock at `nowUs` (its last read is where
    // the frame's work starts).
    void ClockRead(double nowUs) { lastReadUs_ = nowUs; }
    uint64_t Frames() const { return frames_; }
    double MeanMs() const { return frames_ ? totalUs_ / double(frames_) / 1000.0 : 0.0; }

private:
    std::optional<double> lastReadUs_;
    double totalUs_ = 0;
    uint64_t frames_ = 0;
};

}  // namespace app::web
