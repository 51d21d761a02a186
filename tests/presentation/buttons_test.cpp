// The panel buttons: inclusive hit boxes, pressed images, the shared 0.2 s
// click time, one-frame click flags, and each click making exactly one move
// of the playlist.
#include "show_fixture.h"

namespace {

using showtest::ShowTest;

class ButtonsTest : public ShowTest {
protected:
    void SetUp() override {
        ShowTest::SetUp();
        Load();
        EnterPlayer();
    }
    // Runs UpdateButtons alone at time t with the pointer at (x, y).
    void Update(double t, int x, int y, bool down) {
        SetTime(t);
        show.SetElapsed(float(t));
        mouseX = x;
        mouseY = y;
        mouseDown = down;
        show.UpdateButtons(Input());
    }
    std::array<bool, 4> Clicked() const {
        const std::array<presentation::Button, 4>& b = show.Buttons();
        return {b[0].clicked, b[1].clicked, b[2].clicked, b[3].clicked};
    }
};

struct EdgeCase {
    int x, y;
    int button;   // -1: none
};

TEST_F(ButtonsTest, HitBoxesIncludeTheirEdges) {
    const EdgeCase cases[] = {
        {361, 40, 0},  {405, 77, 0},  {406, 77, -1}, {360, 40, -1}, {361, 39, -1}, {405, 78, -1},
        {293, 37, 1},  {345, 84, 1},  {346, 84, -1}, {286, 113, 2}, {287, 113, -1}, {226, 59, 2},
        {162, 98, 3},  {230, 167, 3}, {230, 168, -1}, {161, 98, -1},
    };
    double t = 40.0;
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        t += 1.0;   // well past the click time each time
        Update(t, c.x, c.y, true);
        for (int b = 0; b < 4; ++b) EXPECT_EQ(show.Buttons()[size_t(b)].clicked, b == c.button) << b;
    }
}

TEST_F(ButtonsTest, HeldPressedImageIsDrawnFromTheBoxCornerOverEverything) {
    sound.SetSpectrumBinForTesting(0, 3.0f);
    mouseX = 300;
    mouseY = 50;
    mouseDown = true;   // over play: 293..345 x 37..84
    FrameAt(40.0);
    FrameAt(40.04);
    auto p = Screen();
    EXPECT_EQ(testsupport::At(p, 293, 37), showtest::kPressed[1]) << "from the box's top-left corner";
    EXPECT_EQ(testsupport::At(p, 354, 94), showtest::kPressed[1]) << "62 x 58: beyond the box";
    EXPECT_NE(testsupport::At(p, 355, 95), showtest::kPressed[1]);
    EXPECT_EQ(testsupport::At(p, 300, 50), showtest::kPressed[1]) << "over the pointer";

    mouseDown = false;
    FrameAt(40.08);
    EXPECT_NE(ScreenAt(293, 37), showtest::kPressed[1]) << "not held: the background's own look";
}

TEST_F(ButtonsTest, OverlapOfPreviousAndNextDrawsBothButClicksOnlyPrevious) {
    mouseX = 228;
    mouseY = 100;
    mouseDown = true;
    FrameAt(40.0);
    EXPECT_EQ(Clicked(), (std::array<bool, 4>{false, false, true, false}));
    auto p = Screen();
    EXPECT_EQ(testsupport::At(p, 240, 70), showtest::kPressed[2]) << "previous drawn";
    EXPECT_EQ(testsupport::At(p, 228, 100), showtest::kPressed[3]) << "next on top of it";
}

TEST_F(ButtonsTest, HoldingRepeatsEveryFifthOfASecondAndFlagsLastOneFrame) {
    const double times[] = {40.0, 40.1, 40.19, 40.2, 40.3, 40.41};
    const bool expected[] = {true, false, false, true, false, true};
    for (size_t i = 0; i < std::size(times); ++i) {
        SCOPED_TRACE(times[i]);
        Update(times[i], 200, 130, true);   // next
        EXPECT_EQ(show.Buttons()[3].clicked, expected[i]);
    }
    Update(40.7, 200, 130, false);
    EXPECT_FALSE(show.Buttons()[3].clicked) << "released";
    Update(41.0, 10, 10, true);
    EXPECT_EQ(Clicked(), (std::array<bool, 4>{}));
    Update(41.04, 200, 130, true);
    EXPECT_TRUE(show.Buttons()[3].clicked) << "pressed outside, then moved over: the held state counts";
}

TEST_F(ButtonsTest, AClickExactlyAFifthOfASecondAfterTheLastCounts) {
    // From the clock's start the difference is exact: 0.2 s is on the click side.
    Update(0.19, 200, 130, true);
    EXPECT_FALSE(show.Buttons()[3].clicked);
    Update(0.2, 200, 130, true);
    EXPECT_TRUE(show.Buttons()[3].clicked);
    EXPECT_EQ(show.LastClickTime(), 0.2f);
}

TEST_F(ButtonsTest, TheClickTimeIsSharedByAllFourButtons) {
    Update(40.0, 380, 50, true);   // stop
    EXPECT_TRUE(show.Buttons()[0].clicked);
    Update(40.1, 300, 50, true);   // play, too soon after stop
    EXPECT_FALSE(show.Buttons()[1].clicked);
    Update(40.2, 300, 50, true);
    EXPECT_TRUE(show.Buttons()[1].clicked);
}

// Real modules: the transport acts on the flags of the previous frame.
class ButtonsPlaylistTest : public ShowTest {
protected:
    void SetUp() override {
        ShowTest::SetUp();
        Load(showtest::AssetMembers(nullptr, showtest::BankMembers(20.0)));
        ASSERT_TRUE(sound.StartFirstTrack());
        EnterPlayer();
    }
};

TEST_F(ButtonsPlaylistTest, OneClickOnNextMakesExactlyOneMove) {
    mouseX = 200;
    mouseY = 130;
    mouseDown = true;
    FrameAt(40.0);   // click registered
    EXPECT_EQ(sound.currentTrack(), 0) << "acted on in the next frame";
    mouseX = 10;     // the pointer leaves the box
    FrameAt(40.04);
    EXPECT_EQ(sound.currentTrack(), 1);
    for (int i = 0; i < 10; ++i) FrameAt(40.08 + i * 0.04);
    EXPECT_EQ(sound.currentTrack(), 1);
}

// The transport moves before the screen is drawn: the frame in which Next
// takes effect already shows the new track's title.
TEST_F(ButtonsPlaylistTest, TheNewTitleIsDrawnInTheFrameTheTrackChanges) {
    auto titleArea = [this] {
        std::vector<uint32_t> area;
        const auto p = Screen();
        for (int y = 110; y < 140; ++y)
            for (int x = 355; x < 640; ++x) area.push_back(testsupport::At(p, x, y));
        return area;
    };
    mouseX = 200;
    mouseY = 130;
    mouseDown = true;
    FrameAt(40.0);   // the click is registered; track 0 still shows
    const auto first = titleArea();
    mouseX = 10;
    showtest::LoggedLines().clear();
    FrameAt(40.04);  // the transport takes the click
    ASSERT_EQ(sound.currentTrack(), 1);
    const auto changed = titleArea();
    EXPECT_NE(changed, first) << "the title changes in this very frame";
    EXPECT_EQ(showtest::LoggedLines(),
              std::vector<std::string>{std::string("Player::Title(") + resources::kTracks[1].title + ")"});
    FrameAt(40.08);
    EXPECT_EQ(titleArea(), changed) << "and the next frame shows the same title";
}

TEST_F(ButtonsPlaylistTest, StopThenPlayThroughTheButtons) {
    mouseX = 380;
    mouseY = 50;
    mouseDown = true;
    FrameAt(40.0);
    mouseDown = false;
    FrameAt(40.04);
    EXPECT_EQ(std::make_pair(sound.playing(), sound.stopped()), std::make_pair(false, true));
    EXPECT_FALSE(sound.output().IsRunning());
    mouseX = 300;
    mouseDown = true;
    FrameAt(41.0);
    mouseDown = false;
    FrameAt(41.04);
    EXPECT_EQ(std::make_pair(sound.playing(), sound.stopped()), std::make_pair(true, false));
    EXPECT_TRUE(sound.output().IsRunning());
}

}  // namespace
