// The output on a real SDL device. CI machines have no sound card, so SDL's
// dummy driver stands in: it runs the audio callback in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
        EXPECT_TRUE(out.SetReverbParameters(8, 0.5f, 2.886f, 1.304f));
        out.Free();
        EXPECT_FALSE(out.IsOpen());
    }
    sound::output::Output out;
    EXPECT_FALSE(out.Open(99, 44100, 0));
    EXPECT_FALSE(out.Open(-1, 4000, 0));
    EXPECT_FALSE(out.Open(-7, 44100, 0));
    EXPECT_TRUE(out.Open(-1, 22050, 0)) << "a failed open leaves the output usable";
}

// The callback mixes on its own: a short module plays, fills its spectrum
// and ends while the test only waits.
TEST_F(SoundDevice, CallbackMixesAndModulesEnd) {
    sound::output::Output out;
    ASSERT_TRUE(out.Open(-1, 44100, 0));
    xm::TestModuleOptions o;
    o.seconds = 0.3;
    sound::output::Handle h = out.LoadModule(xm::BuildTestModule(o), 0x2001);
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

}  // namespace
