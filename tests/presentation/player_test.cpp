// The player screen: title and captions, the pointer under the added band
// and strips, the strips' swing, the slideshow's cycle, the low-quality cut,
// and the playlist advancing by itself with the title following.
#include <cmath>
#include <cstring>

#include "graphics/font.h"
#include "graphics/setup.h"
#include "show_fixture.h"

namespace {

using presentation::Show;
using presentation::SlideState;
using showtest::ShowTest;

// Every test built on this starts on the player screen with the pictures loaded and no modules in
// the archive. Tests that need bass set the spectrum bins by hand.
class PlayerTest : public ShowTest {
protected:
    void SetUp() override {
        ShowTest::SetUp();
        Load();
        EnterPlayer();
    }
    // Pixels of the region differ from the plain background somewhere.
    bool Written(const std::vector<uint32_t>& p, int left, int top, int right, int bottom, uint32_t background) {
        // All four bounds are inclusive, so a full row runs from 0 to 639. The search ends at the
        // first differing pixel; false means the whole region is plain background.
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                if (testsupport::At(p, x, y) != background) return true;
        return false;
    }
};

struct CaptionRow {
    float t;
    const char* line;   // null: no caption
};

// The first caption differs from the later ones at its edge: at exactly 60 s nothing shows yet,
// while at exactly 70 s the second line is already up. The last one is gone at exactly 255 s.
TEST(Captions, EachLineHoldsFromItsTimeUntilTheNext) {
    const CaptionRow rows[] = {
        {59.0f, nullptr},
        {60.0f, nullptr},
        {60.001f, "...places that were..."},
        {69.99f, "...places that were..."},
        {70.0f, "...places that were...places that are..."},
        {100.0f, "it turned out that it became something more. "},
        {130.0f, "You can, also watch all these boring effects ;p  "},
        {180.0f, "Hmmm..writing greets to anyone that we know could be a little long, so here are short ones:"},
        {244.99f, "Allright: greets go to anyone out there in scene! :)"},
        {245.0f, "Nimbra DuzAdar is our first production, so be gently ;)"},
        {254.9f, "Nimbra DuzAdar is our first production, so be gently ;)"},
        {255.0f, nullptr},
        {600.0f, nullptr},
    };
    for (const CaptionRow& row : rows) {
        SCOPED_TRACE(row.t);
        const char* line = Show::CaptionAt(row.t);
        if (!row.line) {
            EXPECT_EQ(line, nullptr);
        } else {
            // An ASSERT inside the loop ends the whole test, so rows after a missing caption are
            // not looked at.
            ASSERT_NE(line, nullptr);
            EXPECT_STREQ(line, row.line);
        }
    }
}

// Every row of the caption sequence, written out here on its own: each line
// starts exactly at its time, and just before it the line before still shows.
TEST(Captions, EveryRowStartsAtItsOwnSecond) {
    // The opening line is left out because it starts only after 60 s, not at it; it serves below
    // as the line before the first row.
    const CaptionRow rows[] = {
        {70, "...places that were...places that are..."},
        {80, "...places that were...places that are...places that will be ..."},
        {85, "...simply..."},
        {90, "...simply...Nimbravale"},
        {95, "This DuzAdar was planned to be an all-ambient mix, but suddenly,"},
        {100, "it turned out that it became something more. "},
        {110, "Work on it started about 6 months ago, and after this time we finally finished this crap ;) "},
        {120, "What can you find here? Well...at least 50 minutes of very cool, relaxing music. "},
        {130, "You can, also watch all these boring effects ;p  "},
        {140, "Right, enough of this stuff...time for some greets! "},
        {150, "Special thanks go to Quillmoth of Emberline for the great ASCII art he made for us! "},
        {160, "Big thanks to Sorrel of Tidewright for supporting this DuzAdar with ASCII work! "},
        {170, "Personal greets to Hollowfen of Lumenfold for all the things he helped us with :) "},
        {180, "Hmmm..writing greets to anyone that we know could be a little long, so here are short ones:"},
        {190, "For groups: Emberline, Tidewright, Lumenfold, Saltmarsh, Vireo, Cobaltine, Driftglass"},
        {200, "For groups: Ashgrove, Pelagia, Nightjar, Quietude, Brassmoth, Solstane."},
        {210, "Now, time for some personals:"},
        {215, "For people: Quillmoth, Sorrel, Hollowfen, Kestrin, Marlow, Tansy, Oriel, Fennick, Wren, Zephyrine"},
        {220, "For people: Bramble, Ciradel, Dunmore, Elkin, Faywick, Gorse, Halcyra, Ivo, Juniper, Lorcan, Moss."},
        {230, "Heh...greets crazy :) "},
        {235, "Allright: greets go to anyone out there in scene! :)"},
        {245, "Nimbra DuzAdar is our first production, so be gently ;)"},
    };
    const char* before = "...places that were...";
    for (const CaptionRow& row : rows) {
        SCOPED_TRACE(row.t);
        const char* at = Show::CaptionAt(row.t);
        // nextafter gives the largest float below the row's time, for 70 about 69.99999, so even
        // the smallest early start of a line is caught.
        const char* justBefore = Show::CaptionAt(std::nextafter(row.t, 0.0f));
        ASSERT_NE(at, nullptr);
        ASSERT_NE(justBefore, nullptr);
        EXPECT_STREQ(at, row.line);
        EXPECT_STREQ(justBefore, before);
        // Each row becomes the expected predecessor of the next, which ties the rows into one
        // chain without gaps. A line inserted in the program but not here fails at the row that
        // follows it.
        before = row.line;
    }
}

TEST(Captions, TheGreetingLinesFitOneLineOfTheTextBuffer) {
    // Starts past 60 s and stops short of 255 s because there is no caption at either end. No line
    // lasts under five seconds, so half-second steps meet every one.
    for (float t = 60.5f; t < 255.0f; t += 0.5f) {
        const char* line = Show::CaptionAt(t);
        ASSERT_NE(line, nullptr) << t;
        // Under 256 means at most 255 characters, which leaves room for the terminating zero in a
        // buffer of 256.
        EXPECT_LT(std::strlen(line), 256u) << t;
        EXPECT_EQ(std::strchr(line, '\n'), nullptr) << t;
    }
}

TEST_F(PlayerTest, TitleAndCaptionAreWrittenWhereTheyBelong) {
    // At exactly 60 s the first caption is not yet due, so this frame has the title alone, and the
    // frame at 60.05 differs from it by the caption.
    FrameAt(60.0);
    auto before = Screen();
    EXPECT_TRUE(Written(before, 360, 115, 520, 133, showtest::kPanel)) << "the title at (360, 115)";
    EXPECT_FALSE(Written(before, 0, 240, 300, 260, showtest::kPanel)) << "no caption at 60 s";

    FrameAt(60.05);
    auto after = Screen();
    EXPECT_TRUE(Written(after, 0, 240, 150, 260, showtest::kPanel)) << "the first caption at (0, 240)";
    // The rows just above the caption must stay plain, so text placed too high is noticed as well
    // as text that is missing.
    EXPECT_FALSE(Written(after, 0, 200, 639, 236, showtest::kPanel));
}

// The title and the caption against the same text drawn here with fonts of
// the test's own, at the places and in the colours the player screen uses:
// any shift of a pixel or change of colour shows.
TEST_F(PlayerTest, TitleAndCaptionMatchTheirFontsColoursAndPlaces) {
    constexpr uint32_t kTitleColour = 0xFF80FF40, kCaptionColour = 0xFFFFFFFF;
    FrameAt(60.05);
    // Has to be read before the Clear below, since the expected picture is drawn on the same
    // device and overwrites this one.
    const auto shown = Screen();

    graphics::Font titleFont(device.get(), "Arial", 16, 1, 0, 0);
    graphics::Font captionFont(device.get(), "Arial", 18, 0, 0, 0);
    ASSERT_TRUE(titleFont.HasDrawer() && captionFont.HasDrawer());
    // A plain fill in the panel's colour stands for the background picture, so only the text can
    // differ in the rows compared.
    device->Clear(showtest::kPanel);
    graphics::Set2DProjection(*device);
    // Without modules in the archive the playlist moves one track a frame.
    titleFont.Draw(resources::kTracks[size_t(sound.currentTrack())].title, 360, 115, kTitleColour);
    captionFont.Draw("...places that were...", 0, 240, kCaptionColour);
    const auto expected = Screen();

    // Returns the number of differing pixels across the full width, so 0 means that the rows are
    // the same.
    auto sameRows = [&](int top, int bottom) {
        int differing = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < 640; ++x) differing += testsupport::At(shown, x, y) != testsupport::At(expected, x, y);
        return differing;
    };
    // Guards the comparison after it: if the reference text drew nothing, two empty regions would
    // match and prove nothing.
    EXPECT_TRUE(Written(expected, 360, 115, 639, 131, showtest::kPanel));
    EXPECT_EQ(sameRows(100, 150), 0) << "the title: Arial 16 bold at (360, 115) in 0xFF80FF40";
    EXPECT_TRUE(Written(expected, 0, 240, 300, 257, showtest::kPanel));
    // The compared rows end at 262 because the band starts at 263 and is no part of the reference
    // drawing.
    EXPECT_EQ(sameRows(225, 262), 0) << "the caption: Arial 18 at (0, 240) in opaque white";
}

TEST_F(PlayerTest, ThePointerLiesUnderTheAddedBandAndStrip) {
    sound.SetSpectrumBinForTesting(0, 3.0f);   // a bass level of 300: the band at full strength
    // Strip 1 normally starts at 700, to the right of the screen. From 100, moving half a pixel a
    // frame, it still lies under x = 112 in the third frame.
    show.Motions().strip1X = 100.0f;
    mouseX = 110;
    mouseY = 300;   // inside the band (y 263..359)
    FrameAt(40.0);   // draws with last frame's level (0), then takes 300
    FrameAt(40.04);
    const uint32_t onPointer = ScreenAt(112, 302);
    // Pointer and band are told apart by channel: blue must be the pointer's and red the band's.
    // If either one simply covered the other, one of the two checks would fail.
    EXPECT_EQ(showtest::Blue(onPointer), showtest::Blue(showtest::kCursor)) << "the pointer is there";
    EXPECT_EQ(showtest::Red(onPointer), showtest::Red(showtest::kBand)) << "and the band is added on top of it";
    // The mask drops the band's alpha so that the sum leaves the top byte at 0xFF. Adding whole
    // pixels as integers equals adding by channel only while no channel passes 255.
    EXPECT_EQ(ScreenAt(500, 300), showtest::kPanel + (showtest::kBand & 0x00FFFFFF));

    mouseY = 385;   // inside the first strip (y 381..430)
    FrameAt(40.08);
    const uint32_t onStrip = ScreenAt(112, 387);
    EXPECT_EQ(showtest::Blue(onStrip), showtest::Blue(showtest::kCursor));
    EXPECT_EQ(showtest::Green(onStrip), showtest::Green(showtest::kStrip1)) << "the strip added over the pointer";
}

TEST_F(PlayerTest, TheBandSpansTheWidthFromY263To359) {
    sound.SetSpectrumBinForTesting(0, 3.0f);   // full strength
    // Two frames are needed: the first only takes the bass level, the second draws the band with
    // it.
    FrameAt(40.0);
    FrameAt(40.04);
    const uint32_t lit = showtest::kPanel + (showtest::kBand & 0x00FFFFFF);
    const auto p = Screen();
    for (int x : {0, 300, 639}) {
        SCOPED_TRACE(x);
        // Rows 262 and 360 are the plain neighbours of the band, which is 97 rows high. Testing
        // both sides of each edge catches a shift of a single pixel.
        EXPECT_EQ(testsupport::At(p, x, 262), showtest::kPanel);
        EXPECT_EQ(testsupport::At(p, x, 263), lit);
        EXPECT_EQ(testsupport::At(p, x, 359), lit);
        EXPECT_EQ(testsupport::At(p, x, 360), showtest::kPanel);
    }
}

TEST_F(PlayerTest, TheBandTakesThePreviousFramesBassLevel) {
    sound.SetSpectrumBinForTesting(0, 0.5f);
    // Both bins count towards the level: (0.5 + 0.25) * 100 = 75.
    sound.SetSpectrumBinForTesting(7, 0.25f);   // level 75
    FrameAt(40.0);
    EXPECT_EQ(AlphaOf(*show.Assets().Picture(resources::Picture::Band)), 0u) << "the first player frame draws with level 0";
    EXPECT_FLOAT_EQ(sound.spectrumLevel(), 75.0f);
    FrameAt(40.04);
    EXPECT_EQ(AlphaOf(*show.Assets().Picture(resources::Picture::Band)), 75u);
    // At alpha 75 the band's red of 0x40 adds 64 * 75 / 255, about 18. The tolerance of 2 allows
    // for rounding in the blending.
    EXPECT_NEAR(showtest::Red(ScreenAt(300, 300)), showtest::Red(showtest::kPanel) + 0x40 * 75 / 255, 2);
}

TEST_F(PlayerTest, StripsStepEveryFrameAndTheFirstTurnsAtItsBounds) {
    for (int i = 0; i < 10; ++i) FrameAt(40.0 + i * 0.04);
    // Ten frames move strip 1 by half a pixel each, from 700 to 695, and strip 2 by a whole pixel
    // each, from 1520 to 1510. The step goes by frames, not by the time between them.
    EXPECT_FLOAT_EQ(show.Motions().strip1X, 695.0f);
    EXPECT_FLOAT_EQ(show.Motions().strip2X, 1510.0f);

    // One step from here lands exactly on -2545, which does not yet turn the strip. The next
    // reaches -2545.5 and flips the direction, and the one after goes back to -2545.
    show.Motions().strip1X = -2544.5f;
    FrameAt(40.9);
    EXPECT_FLOAT_EQ(show.Motions().strip1X, -2545.0f);
    EXPECT_TRUE(show.Motions().stripsMovingLeft) << "turns only beyond -2545";
    FrameAt(41.0);
    EXPECT_FLOAT_EQ(show.Motions().strip1X, -2545.5f);
    EXPECT_FALSE(show.Motions().stripsMovingLeft);
    FrameAt(41.04);
    EXPECT_FLOAT_EQ(show.Motions().strip1X, -2545.0f);
    // Three more frames have taken strip 2 from 1510 to 1507. stripsMovingLeft steers strip 1
    // only, in spite of its plural name.
    EXPECT_FLOAT_EQ(show.Motions().strip2X, 1507.0f) << "the second strip keeps going left";

    show.Motions().strip1X = 2644.5f;
    FrameAt(41.06);
    EXPECT_FALSE(show.Motions().stripsMovingLeft) << "turns only beyond 2645";
    FrameAt(41.08);
    EXPECT_FLOAT_EQ(show.Motions().strip1X, 2645.5f);
    EXPECT_TRUE(show.Motions().stripsMovingLeft);
}

// No bass is set here, yet both strips are visible: unlike the band and the slides they do not
// depend on the level.
TEST_F(PlayerTest, StripPositionsAreTruncatedTowardZero) {
    show.Motions().strip1X = -0.5f;
    show.Motions().strip2X = 10.9f;
    FrameAt(40.0);
    auto p = Screen();
    EXPECT_EQ(showtest::Green(testsupport::At(p, 0, 400)), showtest::Green(showtest::kPanel) + 0x40)
        << "-0.5 is drawn at 0";
    EXPECT_EQ(showtest::Green(testsupport::At(p, 437, 400)), showtest::Green(showtest::kPanel) + 0x40);
    EXPECT_EQ(testsupport::At(p, 440, 400), showtest::kPanel);
    // Column 9 staying plain also shows that the strip is drawn before it is stepped: stepped
    // first, 10.9 would become 9.9 and light this column.
    EXPECT_EQ(testsupport::At(p, 9, 440), showtest::kPanel);
    EXPECT_EQ(showtest::Blue(testsupport::At(p, 10, 440)), showtest::Blue(showtest::kPanel) + 0x40)
        << "10.9 is drawn at 10";
}

TEST_F(PlayerTest, SlideshowStartsAtTwoMinutesAndCyclesThroughTheThreeSlides) {
    // Slides are drawn at a strength taken from the bass level, so the colour checks below need it
    // high from the first frame on.
    sound.SetSpectrumBinForTesting(0, 3.0f);
    FrameAt(119.9);
    EXPECT_FLOAT_EQ(show.Motions().slideX, -1030.0f) << "not before 120 s";
    FrameAt(120.0);
    // At exactly 120 s the slide already takes its first step of half a pixel, from -1030 to
    // -1029.5.
    EXPECT_FLOAT_EQ(show.Motions().slideX, -1029.5f);
    EXPECT_EQ(show.Motions().slideState, SlideState::Slide1Across);

    // Slide 1 in full view, then the end of its pass.
    show.Motions().slideX = -200.0f;
    FrameAt(130.0);
    EXPECT_EQ(ScreenAt(300, 100), showtest::kPanel + (showtest::kSlide1 & 0x00FFFFFF));
    // Placed at the end of the pass so that a single step finishes it. That frame moves on to the
    // next state, puts slideX back to its start and records its own time as lastSlideTime.
    show.Motions().slideX = 645.0f;
    FrameAt(131.0);
    EXPECT_EQ(show.Motions().slideState, SlideState::Slide2Down);
    EXPECT_FLOAT_EQ(show.Motions().slideX, -1030.0f);
    EXPECT_FLOAT_EQ(show.Motions().lastSlideTime, 131.0f);

    // The pause runs from the 131.0 just recorded: at 170.9 only 39.9 s have gone and nothing
    // moves, at 171.0 the full 40 s have.
    FrameAt(170.9);
    EXPECT_FLOAT_EQ(show.Motions().slideY, -770.0f) << "40 s of nothing between slides";
    FrameAt(171.0);
    EXPECT_FLOAT_EQ(show.Motions().slideY, -769.5f);
    show.Motions().slideY = -100.0f;
    FrameAt(172.0);
    EXPECT_EQ(ScreenAt(300, 100), showtest::kPanel + (showtest::kSlide2 & 0x00FFFFFF)) << "slide 2 from above";
    show.Motions().slideY = 485.0f;
    FrameAt(173.0);
    EXPECT_EQ(show.Motions().slideState, SlideState::Slide3Across);
    EXPECT_FLOAT_EQ(show.Motions().slideY, -770.0f);

    // The frame at 173 has just restarted the pause. Setting the time back to 0 makes slide 3 due
    // at once instead of at 213 s.
    show.Motions().lastSlideTime = 0.0f;
    show.Motions().slideX = -200.0f;
    FrameAt(174.0);
    EXPECT_EQ(ScreenAt(300, 100), showtest::kPanel + (showtest::kSlide3 & 0x00FFFFFF));
    show.Motions().slideX = 645.0f;
    FrameAt(175.0);
    EXPECT_EQ(show.Motions().slideState, SlideState::Slide1Across) << "and round again";
}

TEST_F(PlayerTest, ASlideIsInvisibleWithoutBass) {
    // The slide is made due and put across the tested point, so only its zero alpha can explain
    // the plain background.
    show.Motions().lastSlideTime = 0.0f;
    show.Motions().slideX = -200.0f;
    FrameAt(130.0);
    EXPECT_EQ(ScreenAt(300, 100), showtest::kPanel);
    EXPECT_EQ(AlphaOf(*show.Assets().Picture(resources::Picture::Slide1)), 0u);
}

class LowQualityTest : public PlayerTest {
protected:
    // Sets up the device only. The test also sets the fixture's lowQuality, which is a separate
    // switch.
    graphics::DeviceChoices Choices() const override {
        graphics::DeviceChoices c;
        c.lowQuality = true;
        c.deviceType = graphics::DeviceType::Ref;
        return c;
    }
};

TEST_F(LowQualityTest, OnlyBackgroundTitleCaptionAndPointerAndNothingMoves) {
    lowQuality = true;
    // Bass, a slide that is due and a strip moved on to the screen: with these the effects would
    // be seen at full quality, so their absence below comes from the cut alone.
    sound.SetSpectrumBinForTesting(0, 3.0f);
    show.Motions().lastSlideTime = 0.0f;
    show.Motions().strip1X = 100.0f;
    mouseX = 50;
    mouseY = 50;
    // Remembered before the frames so that the test can show the blend factors are the same after
    // them, with no trace of the added pictures.
    const uint32_t src = device->GetRenderState(graphics::RenderState::SrcBlend);
    const uint32_t dest = device->GetRenderState(graphics::RenderState::DestBlend);
    FrameAt(70.0);
    // The second frame matters for the band, which is drawn with the level of the frame before and
    // would be invisible in the first one anyway.
    FrameAt(70.04);
    EXPECT_FLOAT_EQ(show.Motions().strip1X, 100.0f);
    EXPECT_FLOAT_EQ(show.Motions().strip2X, 1520.0f);
    EXPECT_FLOAT_EQ(show.Motions().slideX, -1030.0f);
    EXPECT_EQ(device->GetRenderState(graphics::RenderState::SrcBlend), src);
    EXPECT_EQ(device->GetRenderState(graphics::RenderState::DestBlend), dest);
    // A 16-bit target: colours are compared with what the panel alone gives.
    auto p = Screen();
    // This point lies clear of title, caption and pointer, so it gives the panel's colour as the
    // 16-bit target rounds it.
    const uint32_t background = testsupport::At(p, 600, 200);
    EXPECT_EQ(testsupport::At(p, 300, 300), background) << "no band";
    EXPECT_EQ(testsupport::At(p, 150, 400), background) << "no strip";
    // Only a lower bound, as the reduced colour depth need not give back the exact value of the
    // pointer's blue.
    EXPECT_GT(showtest::Blue(testsupport::At(p, 60, 60)), 0x70) << "the pointer";
    EXPECT_TRUE(Written(p, 0, 240, 150, 260, background)) << "the caption";
    EXPECT_TRUE(Written(p, 360, 115, 520, 133, background)) << "the title";
}

// Modules of about 0.3 s: the playlist moves on by itself when one ends.
class PlaylistTest : public ShowTest {
protected:
    void SetUp() override {
        ShowTest::SetUp();
        Load(showtest::AssetMembers(nullptr, showtest::BankMembers(0.3)));
        // A fatal failure in SetUp keeps the test body from running, so no test here works with a
        // playlist that never started.
        ASSERT_TRUE(sound.StartFirstTrack());
        EnterPlayer();
    }
    // One frame, then a 30th of a second of sound.
    void Frame(double t) {
        FrameAt(t);
        // Two channels at 44100 Hz for a 30th of a second make 2940 floats. Sound moves on only as
        // it is rendered, so callers step t by 1.0 / 30 to keep both clocks together.
        std::vector<float> mix(2 * 44100 / 30);
        sound.Render(mix);
    }
};

TEST_F(PlaylistTest, AutoAdvanceMovesToTheNextTrackAndTheTitleFollows) {
    Frame(40.0);
    ASSERT_EQ(sound.currentTrack(), 0);
    auto firstTitle = Screen();
    // A module of about 0.3 s should end after some ten frames. The limit of 42 s ends the loop
    // after about sixty if the playlist never moves, and the ASSERT then reports it.
    double t = 40.0;
    while (sound.currentTrack() == 0 && t < 42.0) Frame(t += 1.0 / 30);
    ASSERT_EQ(sound.currentTrack(), 1) << "track 0 ended and track 1 followed";
    // One more frame, so that the screen read next was surely drawn with track 1 as the current
    // track.
    Frame(t += 1.0 / 30);
    auto secondTitle = Screen();
    bool differs = false;
    // Only the title's own area is compared, since strips and other moving parts may change
    // elsewhere between the two frames. Both loops stop at the first difference.
    for (int y = 115; y < 135 && !differs; ++y)
        for (int x = 360; x < 600 && !differs; ++x)
            differs = testsupport::At(firstTitle, x, y) != testsupport::At(secondTitle, x, y);
    EXPECT_TRUE(differs) << "the title drawn changes with the track";
    EXPECT_TRUE(sound.output().IsActive(sound.tracks()[1].music));
}

}  // namespace
