// The silent output that --no-sound plays on: it needs no audio driver at
// all, mixes on its own thread, and keeps to the clock, so songs end after
// their length (never sooner) and the spectrum follows the music.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "xm/module_builder.h"
#include "sound/output.h"
#include "sound/sound_system.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SilentOutput, PlaysInRealTimeWhereNoAudioDriverOpens) {
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "no-such-driver", 1), 0);
    sound::output::Output out;
    EXPECT_FALSE(out.Open(-1, 44100, 0)) << "the real output must fail here for the test to mean anything";
    ASSERT_TRUE(out.Open(sound::output::kSilentDevice, 44100, sound::output::kDevice3D));
    EXPECT_TRUE(sound::ApplyReverb(out, sound::kCaveReverb));

    xm::TestModuleOptions o;
    o.seconds = 0.5;
    sound::output::Handle h = out.LoadModule(xm::BuildTestModule(o), sound::kMusicFlagsPlain);
    ASSERT_NE(h, 0u);
    out.Start();
    const Clock::time_point start = Clock::now();
    out.Play(h);
    std::array<float, 256> bins{};
    bool heard = false;
    double aheadMost = -1.0;   // largest lead of the song's position over the clock
    while (out.IsActive(h) && Clock::now() - start < 5s) {
        sound::output::Position position;
        ASSERT_TRUE(out.GetPosition(h, position));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        aheadMost = std::max(aheadMost, position.seconds - wall);
        out.GetFft512(h, bins);
        heard = heard || *std::max_element(bins.begin(), bins.end()) > 0.1f;
        std::this_thread::sleep_for(10ms);
    }
    const double played = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_FALSE(out.IsActive(h)) << "the song ends by itself";
    EXPECT_TRUE(heard) << "the spectrum follows what is mixed";
    // One block (about 12 ms) may be mixed ahead of the clock, as a device
    // buffer would be; a driver that rounds its waits down runs further ahead.
    EXPECT_LT(aheadMost, 0.03);
    // The song's end is mixed with the same lead, so it may be seen that much
    // before 0.5 s of the clock (once by 2 ms on a busy machine), never more.
    EXPECT_GE(played, 0.5 - 0.03);
    out.Free();
    EXPECT_FALSE(out.IsOpen());
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
