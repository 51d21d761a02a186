// The asset set: every picture made and loaded in its fixed order with the
// fonts between the panel and the pointer, and a missing member costing
// only its own picture.
#include <algorithm>

#include "graphics/setup.h"
#include "show_fixture.h"

namespace {

using showtest::ShowTest;

// The log from the marker line to its end has to be exactly 18 lines: ten panels, three fonts,
// five panels. A failed load would add a line of its own after its Panel::Create, so equality
// proves both the order and that nothing failed.
TEST_F(ShowTest, AssetSetLoadsInOrderWithTheFontsAfterThePanel) {
    Load();
    auto& lines = showtest::LoggedLines();
    auto start = std::find(lines.begin(), lines.end(), "<hr>InitDuzAdar:");
    // Stops the test here if the marker was never logged, because start + 1 on the next line would
    // then step past the end of the vector.
    ASSERT_NE(start, lines.end());
    std::vector<std::string> made(start + 1, lines.end());
    std::vector<std::string> expected(10, "Panel::Create");
    expected.insert(expected.end(), 3, "Font::Create");
    expected.insert(expected.end(), 5, "Panel::Create");
    EXPECT_EQ(made, expected) << "every picture loads; nothing else is logged";

    const auto pictures = PicturesInTableOrder();
    // The same index picks the object and its row in resources::kPictures, so the two must stay in
    // the same order.
    for (size_t i = 0; i < std::size(pictures); ++i) {
        SCOPED_TRACE(resources::kPictures[i].member);
        ASSERT_NE(pictures[i], nullptr);
        EXPECT_TRUE(pictures[i]->HasTexture());
        EXPECT_EQ(pictures[i]->Width(), resources::kPictures[i].width);
        EXPECT_EQ(pictures[i]->Height(), resources::kPictures[i].height);
    }
    for (size_t f = 0; f < size_t(resources::FontRole::Count); ++f)
        ASSERT_NE(show.Assets().Font(resources::FontRole(f)), nullptr) << "font " << f;
    EXPECT_TRUE(show.Assets().Font(resources::FontRole::Title)->HasDrawer());
}

// The asset set as the disk defines it, written out here independently of
// the program's own table: member, on-screen size, in load order.
struct ExpectedPicture {
    const char* member;
    int width, height;
};
// Row order matters as much as the values: the index gives the place in the log, the entry of
// PicturesInTableOrder and the test colour. A picture added to the program needs its row here at
// the same place.
constexpr ExpectedPicture kExpectedPictures[] = {
    {"pic1.kvx", 1024, 768},  {"pic3.kvx", 1024, 768},   {"napis1.kvx", 439, 50},   {"napis2.kvx", 112, 21},
    {"pic22.kvx", 640, 97},   {"pic4.kvx", 1024, 768},   {"credits.kvx", 640, 480}, {"kvx_logo.kvx", 640, 480},
    {"nb_logo.kvx", 640, 480}, {"panel.kvx", 640, 480},  {"kursor1.png", 32, 32},   {"stop_on.png", 50, 44},
    {"play_on.png", 62, 58},  {"prev_on.png", 70, 67},   {"next_on.png", 83, 79},
};
constexpr size_t kPicturesBeforeTheFonts = 10;   // the fonts follow panel.kvx

TEST_F(ShowTest, EachPictureHasItsOwnFieldSizeAndPlaceInTheLoadOrder) {
    // Without an archive every load fails and names its member, so the log
    // shows the order the members are read in.
    archive_ = "missing.dat";
    resources::AssetSource pictures(archive_.c_str(), "");
    // Calls InitDuzAdar directly, so the log holds only what this one call writes. The comparison
    // below starts at its first line and would fail on anything logged earlier.
    show.InitDuzAdar(device.get(), pictures);
    std::vector<std::string> expected{"<hr>InitDuzAdar:"};
    for (size_t i = 0; i < std::size(kExpectedPictures); ++i) {
        // The fonts go in just before the row with index 10, kursor1.png, and so after both lines
        // of panel.kvx. In all 1 + 15 * 2 + 3 = 34 lines are expected.
        if (i == kPicturesBeforeTheFonts) expected.insert(expected.end(), 3, "Font::Create");
        expected.push_back("Panel::Create");
        expected.push_back(std::string("Panel::SetTextureMem(") + kExpectedPictures[i].member + ")");
    }
    EXPECT_EQ(showtest::LoggedLines(), expected);

    const auto fields = PicturesInTableOrder();
    // Checked at compile time, so the loop below, bounded by fields, cannot index past the
    // expected table.
    static_assert(std::size(fields) == std::size(kExpectedPictures));
    for (size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(kExpectedPictures[i].member);
        ASSERT_NE(fields[i], nullptr);
        // No picture has a texture in this test, yet the sizes must be right: they do not come
        // from the file. napis2.kvx, for one, still reports 112 by 21.
        EXPECT_EQ(fields[i]->Width(), kExpectedPictures[i].width);
        EXPECT_EQ(fields[i]->Height(), kExpectedPictures[i].height);
    }

    struct ExpectedFont {
        const graphics::Font* font;
        int height;
        bool bold;
    };
    const presentation::AssetSet& assets = show.Assets();
    for (ExpectedFont f : {ExpectedFont{assets.Font(resources::FontRole::Small), 12, false}, ExpectedFont{assets.Font(resources::FontRole::Title), 16, true},
                           ExpectedFont{assets.Font(resources::FontRole::Caption), 18, false}}) {
        SCOPED_TRACE(f.height);
        // The pointer is tested before HasDrawer() is called on it, and the ASSERT leaves the test
        // before the lines below use a drawer that is not there.
        ASSERT_TRUE(f.font && f.font->HasDrawer());
        EXPECT_EQ(f.font->Drawer()->CellHeight(), f.height);
        // Weight is read from the name of the font file in use, so only the title's path may
        // contain "Bold".
        EXPECT_EQ(f.font->Drawer()->FilePath().find("Bold") != std::string::npos, f.bold);
    }
}

// Each member's picture lands in its own field: an archive of one colour per
// member of the table above, each colour read back from the field it belongs to.
TEST_F(ShowTest, EveryMemberIsLoadedIntoItsOwnField) {
    // Using i + 1 keeps the first colour, 0xFF0F0B07, apart from the black the screen is cleared
    // to. The last, for i = 14, is 0xFFE1A569; no channel passes 255 on the way, so all fifteen
    // differ.
    auto colourOf = [](size_t i) { return 0xFF000000u | uint32_t((i + 1) * 0x0F0B07); };
    std::vector<testsupport::Member> members;
    for (size_t i = 0; i < std::size(kExpectedPictures); ++i)
        members.push_back({kExpectedPictures[i].member, testsupport::EncodePng(8, 8, std::vector<uint32_t>(64, colourOf(i)))});
    Load(members);
    const auto fields = PicturesInTableOrder();
    for (size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(kExpectedPictures[i].member);
        ASSERT_NE(fields[i], nullptr);
        // Clearing before each draw keeps the previous picture's pixels from being read as this
        // one's.
        device->Clear(0xFF000000);
        graphics::Set2DProjection(*device);
        // From the corner even the smallest pictures cover (5, 5), and full alpha makes the colour
        // read back the one that was encoded.
        fields[i]->SetPosition(0, 0);
        fields[i]->SetAlpha(255);
        fields[i]->Draw();
        EXPECT_EQ(ScreenAt(5, 5), colourOf(i));
    }
}

TEST_F(ShowTest, AMissingMemberIsNamedOnceAndTheRestIsDrawn) {
    Load(showtest::AssetMembers("panel.kvx"));
    auto& lines = showtest::LoggedLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Panel::SetTextureMem(", 0) == 0; }),
              1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Panel::SetTextureMem(panel.kvx)"), lines.end());
    EXPECT_FALSE(show.Assets().Picture(resources::Picture::Panel)->HasTexture());
    // The cursor comes right after the panel and the fonts in the load order, so its texture shows
    // that the failure did not end the loading.
    EXPECT_TRUE(show.Assets().Picture(resources::Picture::Cursor)->HasTexture()) << "loading went on after the gap";

    EnterPlayer();
    // The pointer picture is 32 by 32, so from (100, 100) it covers (110, 110) but leaves (600,
    // 200) to the background.
    mouseX = 100;
    mouseY = 100;
    FrameAt(40.0);
    auto p = Screen();
    EXPECT_EQ(testsupport::At(p, 600, 200), 0xFFFFFFFFu) << "the background drawn without texture";
    EXPECT_EQ(testsupport::At(p, 110, 110), showtest::kCursor) << "the pointer drawn on it";
}

TEST_F(ShowTest, WithoutAnArchiveEveryPictureIsNamedAndTheShowStillRuns) {
    archive_ = "missing.dat";
    resources::AssetSource pictures(archive_.c_str(), "");
    show.InitDuzAdar(device.get(), pictures);
    auto& lines = showtest::LoggedLines();
    // rfind with position 0 matches only at the start of a line, so this counts failure lines, one
    // for each of the 15 pictures.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Panel::SetTextureMem(", 0) == 0; }),
              15);
    EnterPlayer();
    EXPECT_EQ(FrameAt(40.0), presentation::FrameResult::Continue);
}

}  // namespace
