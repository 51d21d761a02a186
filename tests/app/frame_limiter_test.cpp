// The frame limiter's rule, on a clock the test drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "app/core/frame_limiter.h"

namespace {

using app::FrameLimiter;

// A clock that moves `step` units per reading and the slept time per sleep.
struct FakeClock {
    bool hasCounter = true;
    uint64_t frequency = 3000;
    uint64_t counter = 1'000'000;
    uint64_t step = 1;
    uint32_t ticks = 500'000;
    std::vector<uint64_t> readings;
    std::vector<uint32_t> tickReadings;
    uint64_t sleptUs = 0;
    uint32_t longestSleepUs = 0;

    app::platform::LimiterClock Make() {
        app::platform::LimiterClock c;
        c.queryFrequency = [this](uint64_t& f) {
            f = hasCounter ? frequency : 0;
            return hasCounter;
        };
        c.readCounter = [this] {
            counter += step;
            readings.push_back(counter);
            return counter;
        };
        c.tickCount = [this] {
            ticks += uint32_t(step);
            tickReadings.push_back(ticks);
            return ticks;
        };
        c.sleep = [this](uint32_t us) {
            sleptUs += us;
            longestSleepUs = std::max(longestSleepUs, us);
            counter += uint64_t(us) * frequency / 1'000'000;
            ticks += us / 1000;
        };
        return c;
    }
};

TEST(FrameLimiterTest, FirstCallReturnsAtOnce) {
    for (bool counter : {true, false}) {
        FakeClock clock;
        clock.hasCounter = counter;
        FrameLimiter limiter(clock.Make());
        limiter.Limit();
        EXPECT_EQ(clock.sleptUs, 0u);
        // One reading to test the rate, one for the new mark.
        EXPECT_EQ(clock.readings.size() + clock.tickReadings.size(), 2u);
        if (counter) EXPECT_EQ(limiter.CounterMark(), clock.readings.back());
        else EXPECT_EQ(limiter.TickMark(), clock.tickReadings.back());
    }
}

TEST(FrameLimiterTest, CounterWaitEndsWhenExactlyAThirtiethHasPassed) {
    FakeClock clock;   // 3000 counts per second: 100 counts per frame
    // Sleeping moves no time here, so every count is read on the way.
    app::platform::LimiterClock c = clock.Make();
    c.sleep = [](uint32_t) {};
    FrameLimiter limiter(c);
    limiter.Limit();
    const uint64_t mark = limiter.CounterMark();
    clock.readings.clear();
    limiter.Limit();
    ASSERT_GE(clock.readings.size(), 3u);
    const uint64_t ended = clock.readings[clock.readings.size() - 2];
    const uint64_t before = clock.readings[clock.readings.size() - 3];
    EXPECT_EQ(ended - mark, 100u);   // a rate of exactly 30 ends the wait
    EXPECT_EQ(before - mark, 99u);   // 30.3 kept it waiting
    EXPECT_EQ(limiter.CounterMark(), clock.readings.back());
}

TEST(FrameLimiterTest, ScriptedReadingsNoTimePassedKeepsWaiting) {
    // 3000 counts per second; the readings the counter gives, in order.
    std::deque<uint64_t> script = {1000, 2000,                          // first call: returns, mark 2000
                                   2000, 2000, 2000, 2099, 2100, 2200};  // second call
    app::platform::LimiterClock c;
    c.queryFrequency = [](uint64_t& f) {
        f = 3000;
        return true;
    };
    c.readCounter = [&] {
        uint64_t v = script.front();
        script.pop_front();
        return v;
    };
    c.sleep = [](uint32_t) {};
    FrameLimiter limiter(c);
    limiter.Limit();
    EXPECT_EQ(limiter.CounterMark(), 2000u);
    limiter.Limit();
    EXPECT_TRUE(script.empty());   // zero differences and 99 counts waited; 100 ended it
    EXPECT_EQ(limiter.CounterMark(), 2200u);
}

TEST(FrameLimiterTest, WaitSleepsMostOfTheIntervalAndSpinsOnlyAtTheEnd) {
    FakeClock clock;
    clock.frequency = 1'000'000;   // microseconds
    clock.step = 10;               // 10 us per reading
    FrameLimiter limiter(clock.Make());
    limiter.Limit();
    const uint64_t mark = limiter.CounterMark();
    clock.readings.clear();
    limiter.Limit();
    const uint64_t waited = clock.readings[clock.readings.size() - 2] - mark;
    EXPECT_GE(waited, 33'334u);
    EXPECT_LT(waited, 33'334u + 10u);
    EXPECT_GE(clock.sleptUs, 33'000u);
    // A sleep may overshoot: the last fifth of a millisecond is never slept.
    EXPECT_LE(clock.longestSleepUs, 33'334u - 200u);
    EXPECT_LT(clock.readings.size(), 40u);   // a fifth of a millisecond of spinning at 10 us a reading
}

TEST(FrameLimiterTest, LongFrameIsFollowedAtOnce) {
    FakeClock clock;
    FrameLimiter limiter(clock.Make());
    limiter.Limit();
    clock.counter += 500;   // the frame's work took 1/6 s
    clock.readings.clear();
    limiter.Limit();
    EXPECT_EQ(clock.sleptUs, 0u);
    EXPECT_EQ(clock.readings.size(), 2u);
}

TEST(FrameLimiterTest, WithoutCounterTheWaitNeeds34Milliseconds) {
    // The millisecond readings, in order: 33 ms keep it waiting (30.3 per
    // second), 34 end it.
    std::deque<uint32_t> script = {100, 200, 200, 233, 233, 234, 300};
    app::platform::LimiterClock c;
    c.queryFrequency = [](uint64_t&) { return false; };
    c.tickCount = [&] {
        uint32_t v = script.front();
        script.pop_front();
        return v;
    };
    c.sleep = [](uint32_t) {};
    FrameLimiter limiter(c);
    limiter.Limit();
    EXPECT_EQ(limiter.TickMark(), 200u);
    limiter.Limit();
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(limiter.TickMark(), 300u);
}

TEST(FrameLimiterTest, WithoutCounterTheWaitAlsoSleepsMostOfIt) {
    FakeClock clock;
    clock.hasCounter = false;
    FrameLimiter limiter(clock.Make());
    limiter.Limit();
    const uint32_t mark = limiter.TickMark();
    clock.tickReadings.clear();
    limiter.Limit();
    EXPECT_EQ(clock.tickReadings[clock.tickReadings.size() - 2] - mark, 34u);
    // One tick had passed at the first reading: all but the last millisecond
    // before the 34th is slept in one go.
    EXPECT_EQ(clock.sleptUs, 32'000u);
}

TEST(FrameLimiterTest, TickDifferenceIsTakenModulo32Bits) {
    FakeClock clock;
    clock.hasCounter = false;
    clock.ticks = 0xFFFFFFF0u;   // the millisecond count wraps during the wait
    FrameLimiter limiter(clock.Make());
    limiter.Limit();
    const uint32_t mark = limiter.TickMark();
    clock.tickReadings.clear();
    limiter.Limit();
    EXPECT_EQ(uint32_t(clock.tickReadings[clock.tickReadings.size() - 2] - mark), 34u);
}

}  // namespace
