// The output on a real SDL device. CI machines have no sound card, so SDL's
// dummy driver stands in: it runs the audio callback in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "xm/module_builder.h"
#include "sound/output.h"
#include "sound/sound_system.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

class SoundDevice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0); }
};

TEST_F(SoundDevice, ListStartsWithTheDefaultOutput) {
    auto names = sound::SoundSystem::DeviceDescriptions();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "Default output");
    EXPECT_TRUE(sound::SoundSystem::ProbeReverb()) << "a device exists, so the reverb is offered";
}

TEST_F(SoundDevice, OpensTheDefaultWithEitherNumberAndRefusesBadChoices) {
    for (int device : {-1, 0}) {
        sound::output::Output out;
        EXPECT_TRUE(out.Open(device, 44100, sound::output::kDevice3D)) << device;
        EXPECT_FALSE(out.Open(device, 44100, 0)) << "already open";
        EXPECT_TRUE(sound::ApplyReverb(out, sound::kCaveReverb));
        out.Free();
        EXPECT_FALSE(out.IsOpen());
    }
    sound::output::Output out;
    EXPECT_FALSE(out.Open(99, 44100, 0));
    EXPECT_FALSE(out.Open(-1, 4000, 0));
    EXPECT_FALSE(out.Open(-7, 44100, 0));
    EXPECT_TRUE(out.Open(-1, 22050, 0)) << "a failed open leaves the output usable";
}

// The block a device is asked for: the platform's own when it names one,
// else about 12 ms at the rate within 256..4096 frames.
TEST(SoundBlockFrames, ThePlatformsBlockOrAboutTwelveMilliseconds) {
    struct Case {
        int rate;
        uint16_t platformBlock;
        uint16_t frames;
    };
    for (const Case c : {Case{44100, 0, 512}, Case{48000, 0, 558}, Case{8000, 0, 256}, Case{400000, 0, 4096},
                         Case{44100, 2048, 2048}, Case{8000, 1024, 1024}}) {
        sound::output::HostTraits host;
        host.blockFrames = c.platformBlock;
        EXPECT_EQ(sound::output::BlockFrames(c.rate, host), c.frames) << c.rate << " " << c.platformBlock;
    }
}

// Where the platform has no threads, the close's wait for the fade hands
// the thread back to the platform instead of sleeping (the callback could
// not run otherwise); where it has, the platform is never asked.
int gHandBacks = 0;
void CountHandBack(uint32_t ms) {
    ++gHandBacks;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST_F(SoundDevice, WaitsForTheFadeHandTheThreadBackOnlyWithoutThreads) {
    for (const bool threads : {false, true}) {
        sound::output::HostTraits host;
        host.threads = threads;
        host.handBack = CountHandBack;
        gHandBacks = 0;
        sound::output::Output out(host);
        ASSERT_TRUE(out.Open(-1, 44100, 0));
        xm::TestModuleOptions o;
        o.seconds = 2.0;
        sound::output::Handle h = out.LoadModule(xm::BuildTestModule(o), sound::kMusicFlagsPlain);
        ASSERT_NE(h, 0u);
        out.Start();
        out.Play(h);
        std::this_thread::sleep_for(100ms);
        out.Free();   // sounding: waits for the fade
        if (threads)
            EXPECT_EQ(gHandBacks, 0);
        else
            EXPECT_GT(gHandBacks, 0);
    }
}

// The callback mixes on its own: a short module plays, fills its spectrum
// and ends while the test only waits.
TEST_F(SoundDevice, CallbackMixesAndModulesEnd) {
    sound::output::Output out;
    ASSERT_TRUE(out.Open(-1, 44100, 0));
    xm::TestModuleOptions o;
    o.seconds = 0.3;
    sound::output::Handle h = out.LoadModule(xm::BuildTestModule(o), sound::kMusicFlagsPlain);
    ASSERT_NE(h, 0u);
    out.Start();
    out.Play(h);
    std::array<float, 256> bins{};
    bool heard = false;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (out.IsActive(h) && std::chrono::steady_clock::now() < deadline) {
        out.GetFft512(h, bins);
        heard = heard || *std::max_element(bins.begin(), bins.end()) > 0.1f;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(heard);
    EXPECT_FALSE(out.IsActive(h));
    out.Free();
}

// SDL's disk driver writes what the callback produced to a file, in real
// time, so the last thing the device was given can be read back. A loud held
// note plays, then Free() closes the output: the file must end on the stop
// ramp falling to silence, not on the note cut short.
TEST_F(SoundDevice, FreeLetsTheStopRampPlayOutBeforeTheDeviceCloses) {
    const std::string path = soundtest::TempPath("device_out.raw");
    std::filesystem::remove(path);
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "disk", 1), 0);
    ASSERT_EQ(setenv("SDL_DISKAUDIOFILE", path.c_str(), 1), 0);
    {
        sound::output::Output out;
        ASSERT_TRUE(out.Open(-1, 44100, 0));
        sound::output::Handle h = out.LoadModule(soundtest::HeldNoteModule(5.0, 0.9f), sound::kMusicFlagsPlain);
        ASSERT_NE(h, 0u);
        out.Start();
        out.Play(h);
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(out.IsActive(h));
        auto before = std::chrono::steady_clock::now();
        out.Free();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms) << "the wait is bounded";
    }
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);

    std::ifstream f(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> mix(raw.size() / sizeof(float));
    std::memcpy(mix.data(), raw.data(), mix.size() * sizeof(float));
    ASSERT_GT(mix.size(), size_t(2 * 44100 / 10)) << "the device played the note for a while";
    const float held = soundtest::Peak(mix);
    EXPECT_GT(held, 0.1f);
    EXPECT_EQ(mix[mix.size() - 2], 0.0f) << "the device was closed on silence";
    // From the note's steady level to silence in steps no larger than a 5 ms
    // ramp makes, and over at least that long.
    size_t lastHeld = mix.size() - 2;
    while (lastHeld > 0 && std::fabs(mix[lastHeld]) < 0.99f * held) lastHeld -= 2;
    size_t silent = lastHeld;
    while (silent < mix.size() && mix[silent] != 0.0f) silent += 2;
    EXPECT_GE((silent - lastHeld) / 2, 200u);
    EXPECT_LE(soundtest::LargestStep({mix.begin() + long(lastHeld), mix.end()}), 1.5f * held / 220.0f);
    std::filesystem::remove(path);
}

}  // namespace
