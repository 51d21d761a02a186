// The browser build's rules, run on the desktop: the frame limiter's sleep
// carried out by the page's frame callback and timers (on a simulated
// browser), the page title and Media Session's wording, the Media Session
// actions, and the frame cost the figures read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "app/core/frame_limiter.h"
#include "app/web/frame_cost.h"
#include "app/web/frame_pacing.h"
#include "app/web/media_session.h"
#include "app/web/worklet_feed.h"

namespace {

using app::web::WaitKind;

// A browser tab as the limiter sees it, in microseconds: a display refreshing
// every `refreshUs`, whose frame callback runs a little after the refresh
// (`callbackDelayUs` at most), timers that fire late (up to `timerLateUs`),
// a clock coarsened to `clockGrainUs` (browsers coarsen performance.now()),
// and `workUs` of drawing per frame, give or take a tenth.
struct Browser {
    double refreshUs = 1e6 / 60;
    double callbackDelayUs = 800;
    double timerLateUs = 1500;
    double clockGrainUs = 100;
    double workUs = 6000;
    double nowUs = 1'000'000;
    std::mt19937 random{18};

    double Uniform(double high) { return std::uniform_real_distribution<double>(0.0, high)(random); }
    uint64_t Read() {
        nowUs += 1;   // a reading costs a little
        return uint64_t(std::floor(nowUs / clockGrainUs) * clockGrainUs);
    }
    void NextAnimationFrame() {
        const double refresh = (std::floor(nowUs / refreshUs) + 1) * refreshUs;
        nowUs = refresh + Uniform(callbackDelayUs);
    }
    void Timer(uint32_t ms) {
        const double took = ms * 1000.0 + 250 + Uniform(timerLateUs);
        nowUs += took;
        planner.TimerFired(ms, took);
    }
    app::web::SleepPlanner planner;

    app::platform::LimiterClock Clock() {
        app::platform::LimiterClock c;
        c.queryFrequency = [](uint64_t& f) {
            f = 1'000'000;
            return true;
        };
        c.readCounter = [this] { return Read(); };
        c.tickCount = [this] { return uint32_t(nowUs / 1000); };
        c.sleep = [this](uint32_t us) {
            const app::web::Wait wait = planner.Plan(us);
            switch (wait.kind) {
            case WaitKind::AnimationFrame: NextAnimationFrame(); break;
            case WaitKind::Timer: Timer(wait.ms); break;
            case WaitKind::None: break;
            }
        };
        return c;
    }

    // Runs the show's loop (work, then the limiter) for `seconds` and returns
    // the times the limiter let each frame go, on the clock the limiter read.
    std::vector<uint64_t> Run(double seconds) {
        app::FrameLimiter limiter(Clock());
        std::vector<uint64_t> marks;
        const double end = nowUs + seconds * 1e6;
        while (nowUs < end) {
            nowUs += workUs * (0.9 + Uniform(0.2));
            limiter.Limit();
            marks.push_back(limiter.CounterMark());
        }
        return marks;
    }
};

// The loop holds 30 frames a second in the page: the limiter's own rule (never
// faster than 30) stays, and the frame callback's grid neither halves the
// rate (a third refresh waited for: 20) nor lets timers that fire late drag
// it below 30 by a frame or two a second.
TEST(WebPacingTest, HoldsThirtyFramesASecondOnTheDisplaysRefresh) {
    struct Case {
        const char* name;
        double refreshUs, callbackDelayUs, timerLateUs, clockGrainUs, workUs;
    };
    const Case cases[] = {
        {"60 Hz, light frames", 1e6 / 60, 800, 1500, 100, 3000},
        {"60 Hz, frames of half the budget", 1e6 / 60, 800, 1500, 100, 16000},
        {"60 Hz, heavy frames", 1e6 / 60, 800, 1500, 100, 26000},
        {"60 Hz, callbacks right on the refresh", 1e6 / 60, 1, 1500, 5, 6000},
        {"60 Hz, late callbacks and timers", 1e6 / 60, 3000, 4000, 100, 6000},
        {"59.94 Hz", 1e6 / 59.94, 800, 1500, 100, 6000},
        {"120 Hz", 1e6 / 120, 800, 1500, 100, 6000},
        {"144 Hz", 1e6 / 144, 800, 1500, 100, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Browser browser;
        browser.refreshUs = c.refreshUs;
        browser.callbackDelayUs = c.callbackDelayUs;
        browser.timerLateUs = c.timerLateUs;
        browser.clockGrainUs = c.clockGrainUs;
        browser.workUs = c.workUs;
        const std::vector<uint64_t> marks = browser.Run(20.0);
        ASSERT_GT(marks.size(), 100u);
        uint64_t shortest = UINT64_MAX;
        for (size_t i = 1; i < marks.size(); ++i) shortest = std::min(shortest, marks[i] - marks[i - 1]);
        // A rate of exactly 30 may pass; the clock's readings are what counts.
        EXPECT_GE(shortest, 33'333u);
        const double rate = double(marks.size() - 1) * 1e6 / double(marks.back() - marks.front());
        EXPECT_GE(rate, 29.7);
        EXPECT_LE(rate, 30.0);
    }
}

TEST(WebPacingTest, SleepIsSpentOnTheFrameCallbackATimerOrNotAtAll) {
    const app::web::SleepPlanner fresh;   // 1.5 ms of slack for a timer's lateness
    ASSERT_EQ(fresh.SlackUs(), 1500u);
    struct Case {
        uint32_t us;
        WaitKind kind;
        uint32_t ms;
    };
    const Case cases[] = {
        {33'000, WaitKind::AnimationFrame, 0},
        {app::web::kHalfRefreshUs + 1, WaitKind::AnimationFrame, 0},
        {app::web::kHalfRefreshUs, WaitKind::Timer, 6},
        {2500, WaitKind::Timer, 1},
        {2499, WaitKind::None, 0},
        {0, WaitKind::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        const app::web::Wait wait = fresh.Plan(c.us);
        EXPECT_EQ(wait.kind, c.kind);
        EXPECT_EQ(wait.ms, c.ms);
    }
}

TEST(WebPacingTest, TimerSlackFollowsHowLateTimersFire) {
    app::web::SleepPlanner planner;
    for (int i = 0; i < 40; ++i) planner.TimerFired(4, 4000 + 4000);   // 4 ms late every time
    EXPECT_EQ(planner.SlackUs(), app::web::SleepPlanner::kMaxSlackUs);
    // Only what leaves the whole slack after a timer of a millisecond is slept.
    EXPECT_EQ(planner.Plan(6999).kind, WaitKind::None);
    EXPECT_EQ(planner.Plan(7000).kind, WaitKind::Timer);
    for (int i = 0; i < 60; ++i) planner.TimerFired(4, 4000 + 100);    // punctual again
    EXPECT_EQ(planner.SlackUs(), app::web::SleepPlanner::kMinSlackUs);
    const app::web::Wait wait = planner.Plan(7000);
    EXPECT_EQ(wait.kind, WaitKind::Timer);
    EXPECT_EQ(wait.ms, 6u);
    planner.TimerFired(3, 2000);   // early: no lateness
    EXPECT_EQ(planner.SlackUs(), app::web::SleepPlanner::kMinSlackUs);
}

TEST(WebMediaTest, PageTitleAndPlaybackStateFollowTheTrack) {
    app::MediaState playing;
    playing.status = app::PlaybackStatus::Playing;
    playing.track = 3;
    playing.title = "Lantern Rain";
    playing.artist = "Orrin";
    EXPECT_EQ(app::web::PageTitle(playing), "Lantern Rain \u2014 Nimbra DuzAdar");
    app::MediaState untitled = playing;
    untitled.title.clear();
    EXPECT_EQ(app::web::PageTitle(untitled), "Nimbra DuzAdar");
    EXPECT_EQ(app::web::PageTitle(app::MediaState{}), "Nimbra DuzAdar");   // no track

    EXPECT_STREQ(app::web::PlaybackStateName(app::PlaybackStatus::Playing), "playing");
    EXPECT_STREQ(app::web::PlaybackStateName(app::PlaybackStatus::Paused), "paused");
    EXPECT_STREQ(app::web::PlaybackStateName(app::PlaybackStatus::Stopped), "none");
}

TEST(WebMediaTest, ActionsAreThePlayersRequests) {
    using presentation::PlayerRequest;
    struct Case {
        const char* action;
        std::optional<PlayerRequest> request;
    };
    const Case cases[] = {
        {"play", PlayerRequest::Play},       {"pause", PlayerRequest::Pause},
        {"stop", PlayerRequest::Stop},       {"nexttrack", PlayerRequest::Next},
        {"previoustrack", PlayerRequest::Previous},
        {"seekto", std::nullopt},            {"Play", std::nullopt},
        {"", std::nullopt},                  {"nexttrackx", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(app::web::RequestOfAction(c.action), c.request);
    }
}

TEST(WebFrameCostTest, MeanRunsFromTheLastClockReadingOfAWaitToTheNextWait) {
    app::web::FrameCost cost;
    cost.WaitStarts(100);   // the first wait: no frame came before it
    EXPECT_EQ(cost.Frames(), 0u);
    EXPECT_EQ(cost.MeanMs(), 0.0);
    cost.ClockRead(200);
    cost.ClockRead(33'500);   // the wait's last reading: the frame starts here
    cost.WaitStarts(38'500);  // 5 ms of work
    cost.ClockRead(66'900);
    cost.ClockRead(67'000);
    cost.WaitStarts(70'000);  // 3 ms
    EXPECT_EQ(cost.Frames(), 2u);
    EXPECT_DOUBLE_EQ(cost.MeanMs(), 4.0);
}


// --- The audio worklet's feed -------------------------------------------------

using app::web::FeedStep;
using app::web::WorkletFeed;
using FeedClock = WorkletFeed::Clock;

TEST(WebWorkletFeedTest, QueueDepthInBlocksHoldsAtLeastTheTimeAskedWithinItsBounds) {
    struct Case {
        int rate;
        uint32_t ms;
        uint32_t blocks;
    };
    const Case cases[] = {
        {44100, 300, 13},    // 13230 frames: 12.9 blocks, rounded up
        {48000, 300, 15},    // 14400 frames: 14.06 blocks
        {44100, 1, 3},       // held at 50 ms: 2205 frames
        {44100, 100000, 87}, // held at 2 s: 88200 frames
        {8000, 50, 2},       // 400 frames, but never fewer than two blocks
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::web::WorkletQueueBlocks(c.rate, c.ms), c.blocks) << c.rate << " Hz, " << c.ms << " ms";
}

// The page and its worklet on a simulated clock, in microseconds: the
// worklet plays a block every block's time on its own thread; the page looks
// at the queue every `lookUs` and after each block played, except while its
// thread is busy (`stallUs` every `stallEveryUs`). Returns the quanta the
// worklet found nothing for.
struct WorkletRun {
    int rate = 44100;
    uint32_t queueBlocks = 13;
    double lookUs = 20000;
    double stallUs = 150000;
    double stallEveryUs = 2e6;
    double seconds = 60;

    uint64_t Underruns() const {
        WorkletFeed feed(rate, queueBlocks);
        const double blockUs = 1e6 * app::web::kWorkletBlockFrames / rate;
        const FeedClock::time_point origin{};
        uint64_t queued = 0, played = 0, underruns = 0;
        double nextPlay = blockUs, nextLook = 0, busyUntil = 0;
        bool started = false;
        for (double now = 0; now < seconds * 1e6;) {
            now = std::min(nextPlay, nextLook);
            if (now == nextPlay) {
                if (queued > 0) {
                    --queued;
                    ++played;
                } else if (started) {
                    ++underruns;
                }
                nextPlay += blockUs;
                nextLook = std::min(nextLook, std::max(now, busyUntil));   // the worklet's message
                continue;
            }
            if (now < busyUntil) {
                nextLook = busyUntil;
                continue;
            }
            const FeedStep step = feed.Look(origin + std::chrono::microseconds(int64_t(now)), true, 1, played);
            EXPECT_EQ(step.discardFrames, 0u);
            queued += step.sendBlocks;
            started = started || step.sendBlocks > 0;
            // The stalls come from the show, between looks.
            if (std::floor(now / stallEveryUs) != std::floor((now + lookUs) / stallEveryUs))
                busyUntil = now + lookUs + stallUs;
            nextLook = now + lookUs;
        }
        EXPECT_LE(queued, queueBlocks);
        return underruns;
    }
};

TEST(WebWorkletFeedTest, KeepsTheQueueFullSoAStalledPageNeverStarvesTheWorklet) {
    // The queue the page keeps rides out a stall shorter than itself and no
    // longer one: what the worklet played is always topped up again.
    WorkletRun deep;
    deep.queueBlocks = app::web::WorkletQueueBlocks(deep.rate, app::web::kWorkletQueueMs);
    EXPECT_EQ(deep.Underruns(), 0u);
    WorkletRun shallow;
    shallow.queueBlocks = app::web::WorkletQueueBlocks(shallow.rate, 100);
    EXPECT_GT(shallow.Underruns(), 20u);
    WorkletRun quiet = shallow;
    quiet.stallUs = 0;
    EXPECT_EQ(quiet.Underruns(), 0u);
}

TEST(WebWorkletFeedTest, SilentPageMixesByTheClockWithoutDriftAndCatchesUpBoundedly) {
    const int rate = 48000;
    WorkletFeed feed(rate, 14);
    const FeedClock::time_point origin = FeedClock::time_point{} + std::chrono::seconds(5);
    // Timers that fire late by up to 7 ms and never on the same step: the
    // frames mixed follow the clock, not the sum of the intervals.
    uint64_t frames = 0;
    double us = 0;
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        frames += feed.Look(origin + std::chrono::microseconds(int64_t(us)), false, 0, 0).discardFrames;
        us += 20000 + std::uniform_real_distribution<double>(0, 7000)(random);
    }
    const FeedStep last = feed.Look(origin + std::chrono::microseconds(int64_t(us)), false, 0, 0);
    frames += last.discardFrames;
    EXPECT_NEAR(double(frames), us / 1e6 * rate, 1.0);
    EXPECT_EQ(last.sendBlocks, 0u);

    // A page frozen for 10 s mixes 2 s of it at once, then keeps time again.
    us += 10e6;
    const uint64_t caught = feed.Look(origin + std::chrono::microseconds(int64_t(us)), false, 0, 0).discardFrames;
    EXPECT_EQ(caught, uint64_t(WorkletFeed::kMaxCatchUpSeconds * rate));
    us += 20000;
    EXPECT_NEAR(double(feed.Look(origin + std::chrono::microseconds(int64_t(us)), false, 0, 0).discardFrames), 960.0, 1.0);
}

TEST(WebWorkletFeedTest, SoundComingBackFillsANewQueueWholeAndStopsTheClock) {
    WorkletFeed feed(44100, 13);
    const FeedClock::time_point t0{};
    using std::chrono::milliseconds;
    EXPECT_EQ(feed.Look(t0, true, 1, 0).sendBlocks, 13u);
    EXPECT_EQ(feed.Look(t0 + milliseconds(30), true, 1, 0).sendBlocks, 0u);
    EXPECT_EQ(feed.Look(t0 + milliseconds(60), true, 1, 2).sendBlocks, 2u);
    // Suspended: the clock mixes from the moment it is seen, nothing is sent.
    EXPECT_EQ(feed.Look(t0 + milliseconds(100), false, 2, 0).discardFrames, 0u);
    const FeedStep off = feed.Look(t0 + milliseconds(1100), false, 2, 0);
    EXPECT_EQ(off.sendBlocks, 0u);
    EXPECT_EQ(off.discardFrames, 44100u);
    // Resumed in the new queue: a whole queue at once, whatever the old
    // one held, and the clock mixes nothing more.
    const FeedStep on = feed.Look(t0 + milliseconds(2100), true, 2, 0);
    EXPECT_EQ(on.sendBlocks, 13u);
    EXPECT_EQ(on.discardFrames, 0u);
    EXPECT_EQ(feed.Look(t0 + milliseconds(2130), true, 2, 1).sendBlocks, 1u);
    // Off again: the clock counts from this silence, not from the last one.
    EXPECT_EQ(feed.Look(t0 + milliseconds(3000), false, 3, 0).discardFrames, 0u);
    EXPECT_EQ(feed.Look(t0 + milliseconds(3500), false, 3, 0).discardFrames, 22050u);
}

}  // namespace

// The page's seeks go through the same moves as MPRIS's Seek and
// SetPosition: of the track shown, seekto within it only, the steps by the
// browser's offset or the disk's one step.
TEST(WebMediaTest, SeekActionsAreTheDesktopsMoves) {
    app::MediaState shown;
    shown.status = app::PlaybackStatus::Playing;
    shown.track = 4;
    shown.lengthUs = 90'000'000;
    shown.positionUs = 30'000'000;
    struct Case {
        const char* action;
        double seconds;
        std::optional<int64_t> toUs;
        int64_t byUs;
    };
    const double none = std::nan("");
    const Case cases[] = {
        {"seekto", 42.5, 42'500'000, 0},
        {"seekto", 0.0, 0, 0},
        {"seekto", 90.0, 90'000'000, 0},
        {"seekto", 90.001, std::nullopt, 0},   // past the end: nothing, as SetPosition
        {"seekto", -1.0, std::nullopt, 0},
        {"seekto", none, std::nullopt, 0},
        {"seekto", 1e300, std::nullopt, 0},
        {"seekforward", none, std::nullopt, app::kSeekStepUs},
        {"seekforward", 5.0, std::nullopt, 5'000'000},
        {"seekforward", 0.0, std::nullopt, app::kSeekStepUs},
        {"seekforward", -3.0, std::nullopt, app::kSeekStepUs},
        {"seekforward", 1e300, std::nullopt, app::kSeekStepUs},
        {"seekbackward", none, std::nullopt, -app::kSeekStepUs},
        {"seekbackward", 2.5, std::nullopt, -2'500'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.seconds));
        const app::MediaRequests asked = app::web::RequestsOfAction(c.action, c.seconds, shown);
        EXPECT_TRUE(asked.player.none());
        EXPECT_EQ(asked.seekToUs, c.toUs);
        EXPECT_EQ(asked.seekByUs, c.byUs);
        if (asked.seek()) {
            EXPECT_EQ(asked.seekTrack, 4);
        }
    }
    EXPECT_EQ(app::kSeekStepUs, 10'000'000);

    // Without a track nothing moves; the transport's actions are requests as ever.
    EXPECT_FALSE(app::web::RequestsOfAction("seekforward", none, app::MediaState{}).seek());
    EXPECT_FALSE(app::web::RequestsOfAction("seekto", 1.0, app::MediaState{}).seek());
    const app::MediaRequests next = app::web::RequestsOfAction("nexttrack", none, shown);
    EXPECT_TRUE(next.player.test(size_t(presentation::PlayerRequest::Next)));
    EXPECT_FALSE(next.seek());
    EXPECT_TRUE(app::web::RequestsOfAction("seekfurther", 1.0, shown).none());
}

TEST(WebMediaTest, PositionStateIsTheTracksLengthAndPlaceInSeconds) {
    app::MediaState shown;
    shown.track = 0;
    shown.lengthUs = 90'500'000;
    shown.positionUs = 12'250'000;
    std::optional<app::web::PositionState> state = app::web::PositionStateOf(shown);
    ASSERT_TRUE(state);
    EXPECT_DOUBLE_EQ(state->duration, 90.5);
    EXPECT_DOUBLE_EQ(state->position, 12.25);
    // The browser throws on a place beyond the length or before the start.
    shown.positionUs = 91'000'000;
    EXPECT_DOUBLE_EQ(app::web::PositionStateOf(shown)->position, 90.5);
    shown.positionUs = -5;
    EXPECT_DOUBLE_EQ(app::web::PositionStateOf(shown)->position, 0.0);
    shown.lengthUs = 0;   // not known
    EXPECT_FALSE(app::web::PositionStateOf(shown));
    EXPECT_FALSE(app::web::PositionStateOf(app::MediaState{}));
}
