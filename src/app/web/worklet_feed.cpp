/*
 * Works out how much the mixer must render next, as blocks to post while the worklet plays or
 * frames to discard by the clock while it does not. Look counts what it asks for as already done,
 * so the caller must carry out each step in full.
 */
#include "app/web/worklet_feed.h"

#include <algorithm>

namespace app::web {

uint32_t WorkletQueueBlocks(int rate, uint32_t queueMs) {
    const uint64_t ms = std::clamp(queueMs, kWorkletMinQueueMs, kWorkletMaxQueueMs);
    const uint64_t frames = (uint64_t(std::max(rate, 1)) * ms + 999) / 1000;
    // Rounded up to whole blocks: 500 ms at 48000 Hz is 24000 frames, hence 24 blocks.
    const uint64_t blocks = (frames + kWorkletBlockFrames - 1) / kWorkletBlockFrames;
    return uint32_t(std::max<uint64_t>(blocks, 2));
}

WorkletFeed::WorkletFeed(int rate, uint32_t queueBlocks)
    : rate_(rate), queueBlocks_(queueBlocks), pace_(rate, Clock::time_point{}) {}

FeedStep WorkletFeed::Look(Clock::time_point now, bool playing, uint32_t queue, uint64_t played) {
    if (queue != queue_) {
        queue_ = queue;
        sent_ = 0;
    }
    if (playing) {
        silent_ = false;
        // A count from a queue that has since been dropped cannot exceed
        // what was sent to it; held at that, it asks for nothing extra.
        const uint64_t queued = sent_ - std::min(played, sent_);
        const uint32_t send = queued >= queueBlocks_ ? 0 : uint32_t(queueBlocks_ - queued);
        sent_ += send;
        return {.sendBlocks = send};
    }
    if (!silent_) {
        silent_ = true;
        // Restarting the pace here keeps the time spent playing from being counted as due.
        pace_ = sound::RealTimePace(rate_, now);
        mixedSilent_ = 0;
    }
    uint64_t due = pace_.DueBy(now) - std::min(pace_.DueBy(now), mixedSilent_);
    const auto most = uint64_t(kMaxCatchUpSeconds * rate_);
    if (due > most) {
        // The excess is booked as mixed, or the next look would ask for it again.
        mixedSilent_ += due - most;
        due = most;
    }
    mixedSilent_ += due;
    return {.discardFrames = due};
}

}  // namespace app::web
