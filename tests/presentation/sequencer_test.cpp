// The screen sequencer: the intro's fades and its hand-over, Escape and the
// outro with its volume ramp and quit, and X in every phase.
#include "show_fixture.h"

namespace {

using presentation::FrameResult;
using showtest::ShowTest;

// Loads the full asset archive before each test, so a test starts with the show in its intro at
// clock zero and moves it on by calling FrameAt with seconds since the start.
class SequencerTest : public ShowTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it makes the device that Load hands to the show.
        ShowTest::SetUp();
        Load();
    }
};

// One moment of the intro: t is in seconds since the start, alpha the top byte expected in the
// logo's vertex colour.
struct IntroRow {
    double t;
    int logo;        // 1 or 2
    uint32_t alpha;
};

TEST_F(SequencerTest, IntroFadesEachLogoInHoldsAndFadesItOut) {
    // Each logo has 15 seconds: 5 to fade in, 5 held, 5 to fade out. Alphas are truncated, not
    // rounded: at 2.5 s, 255 * 2.5 / 5 = 127.5 gives 127. The second logo repeats the curve 15
    // seconds later, so 17.5 s matches 2.5 s.
    const IntroRow rows[] = {
        {0.0, 1, 0},    {2.5, 1, 127},  {5.0, 1, 255},  {9.999, 1, 255}, {12.5, 1, 127},
        {14.999, 1, 0}, {15.0, 2, 0},   {17.5, 2, 127}, {20.0, 2, 255},  {27.5, 2, 127},
        {29.999, 2, 0},
    };
    for (const IntroRow& row : rows) {
        SCOPED_TRACE(row.t);
        EXPECT_EQ(FrameAt(row.t), FrameResult::Continue);
        ASSERT_TRUE(show.IntroActive());
        const graphics::Panel& logo = row.logo == 1 ? *show.Assets().Picture(resources::Picture::IntroLogo1) : *show.Assets().Picture(resources::Picture::IntroLogo2);
        EXPECT_EQ(AlphaOf(logo), row.alpha);
        // The logo over black: its colour scaled by the alpha, all over the screen.
        const uint32_t at = ScreenAt(320, 240), corner = ScreenAt(0, 479);
        // Logo 1 is pure red and logo 2 pure green, so over black the lit channel equals the
        // alpha, give or take blending rounding. The other channel must stay 0, which shows that
        // the other logo is not drawn along with it.
        const int lit = row.logo == 1 ? showtest::Red(at) : showtest::Green(at);
        EXPECT_NEAR(lit, int(row.alpha), 2);
        EXPECT_EQ(at, corner);
        EXPECT_EQ(row.logo == 1 ? showtest::Green(at) : showtest::Red(at), 0);
    }
}

TEST_F(SequencerTest, AtThirtySecondsThePlayerTakesOverWithABlackFrame) {
    FrameAt(29.0);
    const uint64_t presents = device->PresentCount();
    EXPECT_EQ(FrameAt(30.0), FrameResult::Continue);
    EXPECT_FALSE(show.IntroActive());
    EXPECT_TRUE(show.PlayerActive());
    EXPECT_EQ(device->PresentCount(), presents + 1) << "the switch frame is presented too";
    EXPECT_EQ(ScreenAt(320, 240), 0xFF000000u);
    EXPECT_EQ(ScreenAt(5, 5), 0xFF000000u);

    FrameAt(30.05);
    EXPECT_EQ(ScreenAt(600, 200), showtest::kPanel) << "the next frame is the player screen";
}

TEST_F(SequencerTest, ALateFirstFrameSkipsTheIntroWithoutShowingALogo) {
    FrameAt(31.0);
    EXPECT_TRUE(show.PlayerActive());
    EXPECT_EQ(AlphaOf(*show.Assets().Picture(resources::Picture::IntroLogo1)), 255u) << "never faded: never drawn";
    EXPECT_EQ(ScreenAt(320, 240), 0xFF000000u);
}

TEST_F(SequencerTest, EscapeActsOnlyOnThePlayerAndAHeldOneOutlastsTheIntro) {
    // The key array is handed to each frame as it stands, so Escape counts as held until the test
    // clears it.
    keys[presentation::kVkEscape] = 1;
    FrameAt(10.0);
    EXPECT_TRUE(show.IntroActive());
    FrameAt(30.0);   // the switch: still no player frame has looked at Escape
    EXPECT_TRUE(show.PlayerActive());
    EXPECT_FALSE(show.OutroActive());

    FrameAt(30.04);   // the first player frame: the held key starts the outro
    EXPECT_TRUE(show.OutroActive());
    EXPECT_FALSE(show.PlayerActive() || show.IntroActive());
    // The outro start is a reading of the clock, not a time since the show began: here 1000 +
    // 30040 = 31040 ms.
    EXPECT_EQ(show.OutroStartMs(), float(nowMs));
    EXPECT_EQ(ScreenAt(600, 200), 0xFF000000u) << "the player screen was never drawn";

    // Escape is still down 14.96 seconds into the outro; a restart or an early quit would show
    // here.
    FrameAt(45.0);
    EXPECT_TRUE(show.OutroActive()) << "Escape in the outro does nothing";
}

// One moment of the outro, with u in seconds since the frame that saw Escape.
struct OutroRow {
    double u;
    uint32_t alpha;
    int volume;   // -1: unchanged from 100
};

TEST_F(SequencerTest, OutroFadesTheCreditsAndRampsTheVolumeThenQuits) {
    EnterPlayer();
    FrameAt(40.0);
    keys[presentation::kVkEscape] = 1;
    FrameAt(50.0);
    keys[presentation::kVkEscape] = 0;
    ASSERT_TRUE(show.OutroActive());
    // The credits take 10 seconds to fade in, hold for 5 and fade out over the last 5; the volume
    // falls along with that fade-out. At u = 19 one second of five is left: alpha 255 / 5 = 51,
    // volume 100 / 5 = 20.
    const OutroRow rows[] = {
        {0.0, 0, -1},      {5.0, 127, -1},    {9.999, 254, -1}, {10.0, 255, -1}, {14.999, 255, -1},
        {15.0, 255, 100},  {17.5, 127, 50},   {19.0, 51, 20},   {19.99, 0, 0},
    };
    for (const OutroRow& row : rows) {
        SCOPED_TRACE(row.u);
        EXPECT_EQ(FrameAt(50.0 + row.u), FrameResult::Continue);
        EXPECT_NEAR(show.OutroElapsed(), row.u, 1e-3);
        EXPECT_EQ(AlphaOf(*show.Assets().Picture(resources::Picture::Credits)), row.alpha);
        EXPECT_NEAR(showtest::Blue(ScreenAt(320, 240)), int(row.alpha), 2);
        EXPECT_EQ(sound.output().Volume(), row.volume < 0 ? 100 : row.volume);
    }
    // Twenty seconds after Escape at 50.0 the outro is over. Unlike the exit on X, this quit still
    // presents its frame, hence two more presents for two calls.
    const uint64_t presents = device->PresentCount();
    EXPECT_EQ(FrameAt(70.0), FrameResult::Quit);
    EXPECT_EQ(FrameAt(70.5), FrameResult::Quit) << "asked again in every further frame";
    EXPECT_EQ(device->PresentCount(), presents + 2) << "the quitting frames are presented";
    EXPECT_EQ(ScreenAt(320, 240), 0xFF000000u);
    EXPECT_EQ(sound.output().Volume(), 0);
}

TEST_F(SequencerTest, XEndsAtOnceInEveryPhaseBeforeAnythingIsDrawn) {
    for (presentation::Phase phase : {presentation::Phase::Intro, presentation::Phase::Player, presentation::Phase::Outro}) {
        SCOPED_TRACE(int(phase));
        // Setting the phase directly puts the same clock time, 12 seconds, before all three
        // phases, so the result depends on the key alone.
        show.SetPhase(phase);
        keys[presentation::kVkX] = 1;
        const uint64_t presents = device->PresentCount();
        EXPECT_EQ(FrameAt(12.0), FrameResult::ExitNow);
        EXPECT_EQ(device->PresentCount(), presents);
        keys[presentation::kVkX] = 0;
    }
}

TEST_F(SequencerTest, NoPhaseLeftStillClearsAndPresents) {
    show.SetPhase(presentation::Phase::None);
    const uint64_t presents = device->PresentCount();
    EXPECT_EQ(FrameAt(100.0), FrameResult::Continue);
    EXPECT_EQ(device->PresentCount(), presents + 1);
    EXPECT_EQ(ScreenAt(320, 240), 0xFF000000u);
    EXPECT_EQ(show.CurrentPhase(), presentation::Phase::None) << "no phase leads on to another";
}

}  // namespace
