// A platform's own transport in place of SDL's device (the page's audio
// worklet in the browser build): the output opens it first, renders the mix
// when it asks, fades out into it at the end and lets it go; a transport
// that cannot carry the mix, or a device picked by name, leaves the opening
// to SDL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sound/output.h"
#include "sound/sound_system.h"
#include "xm/module_builder.h"

namespace {

// What the fake transports saw, outside them: the output owns and destroys them.
struct Seen {
    int opened = 0;
    int rate = 0;
    bool accept = true;
    bool destroyed = false;
    sound::MixSource source;
};
Seen* seen = nullptr;

class FakeTransport final : public sound::Transport {
public:
    ~FakeTransport() override { seen->destroyed = true; }
    bool Open(int rate, sound::MixSource source) override {
        ++seen->opened;
        seen->rate = rate;
        seen->source = source;
        return seen->accept;
    }
};

std::unique_ptr<sound::Transport> MakeFake() { return std::make_unique<FakeTransport>(); }

float Peak(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen = &seen_;
        // No SDL device can open here, so an output that opened used the transport.
        ASSERT_EQ(setenv("SDL_AUDIODRIVER", "no-such-driver", 1), 0);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        seen = nullptr;
    }
    Seen seen_;
};

TEST_F(TransportTest, MixIsRenderedWhenTheTransportAsksAndFadesOutIntoItAtTheEnd) {
    sound::output::Output out({.threads = true, .transport = MakeFake});
    ASSERT_TRUE(out.Open(-1, 48000, 0));
    EXPECT_EQ(seen_.opened, 1);
    EXPECT_EQ(seen_.rate, 48000);
    xm::TestModuleOptions o;
    o.seconds = 2.0;
    const sound::output::Handle h = out.LoadModule(xm::BuildTestModule(o), sound::kMusicFlagsPlain);
    ASSERT_NE(h, 0u);
    out.Start();
    out.Play(h);
    std::vector<float> block(2 * 4800);
    seen_.source.Render(block);
    EXPECT_GT(Peak(block), 0.05f) << "the transport got no music";
    sound::output::Position position;
    ASSERT_TRUE(out.GetPosition(h, position));
    EXPECT_NEAR(position.seconds, 0.1, 0.02) << "the song moves by what the transport asked for";
    // Nothing moves between the transport's requests: it is the clock.
    ASSERT_TRUE(out.GetPosition(h, position));
    EXPECT_NEAR(position.seconds, 0.1, 0.02);

    out.Stop();
    seen_.source.Render(block);
    EXPECT_EQ(block[block.size() - 1], 0.0f) << "the pause does not fade to silence";
    EXPECT_FALSE(seen_.destroyed);
    out.Free();
    EXPECT_TRUE(seen_.destroyed) << "the transport outlives the output";
}

TEST_F(TransportTest, SdlOpensWhatTheTransportCannotCarryOrWasNotAskedFor) {
    struct Case {
        const char* what;
        int device;
        bool accept;
        int opened;
    };
    const Case cases[] = {
        {"a transport that cannot carry the mix", -1, false, 1},
        {"a device picked by name", 1, true, 0},
        {"no device but the silent output", sound::output::kSilentDevice, true, 0},
    };
    for (const Case& c : cases) {
        seen_ = {};
        seen_.accept = c.accept;
        sound::output::Output out({.threads = true, .transport = MakeFake});
        const bool opened = out.Open(c.device, 44100, 0);
        EXPECT_EQ(seen_.opened, c.opened) << c.what;
        // SDL has no driver here: only the silent output opens.
        EXPECT_EQ(opened, c.device == sound::output::kSilentDevice) << c.what;
        if (c.opened) {
            EXPECT_TRUE(seen_.destroyed) << c.what << ": a refused transport is kept";
        }
        out.Free();
    }
}

}  // namespace
