// How the page's audio worklet is fed: plain C++, built on the desktop as
// well for its tests. The mixer stays on the page's one thread; the worklet
// (src/app/web/audio_worklet.js) plays on the browser's audio thread what
// the page has mixed and posted to it, so a busy frame of the show no longer
// starves the sound, as long as what is queued outlasts the frame.
#pragma once

#include <cstdint>

#include "sound/transport.h"

namespace app::web {

// Frames of one block posted to the worklet: 1024 is eight of the audio
// thread's 128-frame quanta, about 23 ms at 44.1 kHz; messages stay few
// (about 43 a second each way) while the queue is still filled in steps much
// finer than its depth.
inline constexpr uint32_t kWorkletBlockFrames = 1024;

// How much mixed sound waits in the worklet's queue: the longest stall of
// the page's thread it rides out, and the time the sound lags the show
// (a key, Stop or Next is heard that much later than it is drawn). Chosen by
// measurement (tests/web/audio_depth.mjs, README "Benchmarks"): the underruns
// over 40 to 45 s of the show with a 150 ms busy loop every 2 s, in headless
// Chromium on this project's two shared cores. 300 ms was enough while the
// machine ran at a load of about 10, and not at about 20, where 500 ms was
// the shallowest depth without an underrun.
inline constexpr uint32_t kWorkletQueueMs = 500;
// The bounds a page may ask for instead (the measurement asks for each depth
// it tries): below 50 ms even a quiet frame underruns, beyond 2 s nobody
// would wait for a key to be heard.
inline constexpr uint32_t kWorkletMinQueueMs = 50;
inline constexpr uint32_t kWorkletMaxQueueMs = 2000;

// The blocks of kWorkletBlockFrames that hold at least `queueMs` (clamped to
// its bounds) at `rate` Hz; never fewer than two, so that one is always
// there while the next is being mixed.
uint32_t WorkletQueueBlocks(int rate, uint32_t queueMs);

// What a look at the page asks of the mixer.
struct FeedStep {
    uint32_t sendBlocks = 0;      // blocks to mix and post to the worklet
    uint64_t discardFrames = 0;   // frames to mix and let go: nothing plays them
};

// The feed's rules, without a browser. While the worklet plays, the page
// keeps `queueBlocks` blocks ahead of what it has played; while it cannot
// play (a suspended or interrupted context, an output that would not start,
// a worklet still loading), the songs go on by the clock exactly as the
// desktop's silent output keeps them going (sound::RealTimePace), so the
// show never stalls on a silent page.
class WorkletFeed {
public:
    using Clock = sound::RealTimePace::Clock;

    // A page frozen for longer than this (a machine put to sleep, a tab the
    // browser froze) catches up only this much of the songs at once, so that
    // the next look does not mix for seconds; the rest is let go.
    static constexpr double kMaxCatchUpSeconds = 2.0;

    WorkletFeed(int rate, uint32_t queueBlocks);

    // One look at `now`: whether the worklet plays, the number of its queue
    // (the page starts a new queue, numbered anew, whenever the sound stops,
    // so a resumed context never plays what was mixed before it stopped),
    // and the blocks it has played from that queue.
    FeedStep Look(Clock::time_point now, bool playing, uint32_t queue, uint64_t played);

    uint32_t QueueBlocks() const { return queueBlocks_; }

private:
    int rate_;
    uint32_t queueBlocks_;
    uint32_t queue_ = 0;
    uint64_t sent_ = 0;              // blocks posted to the current queue
    bool silent_ = false;            // mixing by the clock
    sound::RealTimePace pace_;
    uint64_t mixedSilent_ = 0;       // frames mixed by the clock since it started
};

}  // namespace app::web
