// Levels at the end of the mix: the cave reverb on top of a loud song must
// never reach full scale, and the limiter that prevents it must leave
// everything below -3 dBFS exactly as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "sound/output.h"
#include "sound/sound_system.h"
#include "test_support.h"

namespace {

using sound::output::Output;

constexpr int kRate = 44100;
constexpr float kKnee = 0.7079f;   // -3 dBFS

// Renders a whole song (and, with the reverb, the tail it leaves) in
// callback-sized blocks, passing every block to `look`.
template <typename Look>
void RenderSong(const std::string& fixture, bool reverb, int volume, Look look) {
    Output out;
    ASSERT_TRUE(out.OpenOffline(kRate, sound::output::kDevice3D));
    if (reverb) {
        ASSERT_TRUE(sound::ApplyReverb(out, sound::kCaveReverb));
    }
    out.SetVolume(volume);
    auto h = out.LoadModule(soundtest::ReadFixture(fixture), reverb ? sound::kMusicFlagsReverb : sound::kMusicFlagsPlain);
    ASSERT_NE(h, 0u);
    out.Start();
    out.Play(h);
    std::vector<float> block(2 * 1024);
    long after = 0;
    for (long frames = 0; after < 3 * kRate && frames < 600L * kRate; frames += 1024) {
        out.Render(block);
        look(block);
        if (!out.IsActive(h)) after += 1024;
    }
}

// The two fixtures that clipped through the cave: tecnoballz.mod peaks at
// -1.6 dBFS dry and went to +0.7 dBFS wet (136 samples hard-clipped),
// desert cream at -4.5 dBFS dry went to +1.4 dBFS wet (254 clipped).
TEST(SoundLevels, LoudSongsThroughTheCaveStayUnderFullScale) {
    for (const char* fixture : {"tecnoballz.mod", "vincenzo_-_desert_cream.mo3"}) {
        SCOPED_TRACE(fixture);
        float peak = 0.0f;
        long aboveKnee = 0;
        RenderSong(fixture, true, 100, [&](const std::vector<float>& block) {
            for (float s : block) {
                peak = std::max(peak, std::fabs(s));
                aboveKnee += std::fabs(s) > kKnee;
            }
        });
        EXPECT_GT(aboveKnee, 1000) << "loud enough to need the limiter";
        EXPECT_LT(peak, 1.0f);
        EXPECT_GT(peak, 0.9f) << "peaks are bent under full scale, not squashed far below it";
    }
}

// The mix at volume 100 is exactly twice the mix at volume 50 wherever it
// stays under the knee; only the few peaks above it are bent.
TEST(SoundLevels, LimiterIsTransparentBelowTheKnee) {
    std::vector<float> full, half;
    auto keep = [](std::vector<float>& into) {
        return [&into](const std::vector<float>& block) {
            if (into.size() < size_t(2 * 60 * kRate)) into.insert(into.end(), block.begin(), block.end());
        };
    };
    RenderSong("tecnoballz.mod", false, 100, keep(full));
    RenderSong("tecnoballz.mod", false, 50, keep(half));
    ASSERT_EQ(full.size(), half.size());
    long bent = 0, untouched = 0;
    // After the volume ramp of the second output has reached 50 %.
    for (size_t i = 2 * 1024; i < full.size(); ++i) {
        if (std::fabs(full[i]) < kKnee) {
            ASSERT_NEAR(full[i], 2.0f * half[i], 1e-6f) << "sample " << i;
            ++untouched;
        } else {
            EXPECT_LE(std::fabs(full[i]), 2.0f * std::fabs(half[i])) << "sample " << i;
            EXPECT_LT(std::fabs(full[i]), 1.0f);
            ++bent;
        }
    }
    EXPECT_GT(bent, 100) << "the first minute has peaks above -3 dBFS";
    EXPECT_GT(untouched, 1000 * bent);
}

}  // namespace
