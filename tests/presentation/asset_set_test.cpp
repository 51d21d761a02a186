// The asset set: every picture made and loaded in its fixed order with the
// fonts between the panel and the pointer, and a missing member costing
// only its own picture.
#include <algorithm>

#include "show_fixture.h"

namespace {

using showtest::ShowTest;

TEST_F(ShowTest, AssetSetLoadsInOrderWithTheFontsAfterThePanel) {
    Load();
    auto& lines = showtest::LoggedLines();
    auto start = std::find(lines.begin(), lines.end(), "<hr>InitDuzAdar:");
    ASSERT_NE(start, lines.end());
    std::vector<std::string> made(start + 1, lines.end());
    std::vector<std::string> expected(10, "Panel::Create");
    expected.insert(expected.end(), 3, "Font::Create");
    expected.insert(expected.end(), 5, "Panel::Create");
    EXPECT_EQ(made, expected) << "every picture loads; nothing else is logged";

    const graphics::Panel* pictures[] = {show.slide1.get(),          show.slide2.get(),         show.strip1.get(),
                                         show.strip2.get(),          show.bandPicture.get(),    show.slide3.get(),
                                         show.creditsPicture.get(),  show.introLogo1.get(),     show.introLogo2.get(),
                                         show.panelPicture.get(),    show.cursorImage.get(),
                                         show.buttons[0].pressedImage.get(), show.buttons[1].pressedImage.get(),
                                         show.buttons[2].pressedImage.get(), show.buttons[3].pressedImage.get()};
    for (size_t i = 0; i < std::size(pictures); ++i) {
        SCOPED_TRACE(resources::kPictures[i].member);
        ASSERT_NE(pictures[i], nullptr);
        EXPECT_TRUE(pictures[i]->HasTexture());
        EXPECT_EQ(pictures[i]->Width(), resources::kPictures[i].width);
        EXPECT_EQ(pictures[i]->Height(), resources::kPictures[i].height);
    }
    for (const auto& b : show.buttons) EXPECT_EQ(b.spareImage, nullptr);
    ASSERT_TRUE(show.smallFont && show.titleFont && show.captionFont);
    EXPECT_TRUE(show.titleFont->HasDrawer());
}

TEST_F(ShowTest, AMissingMemberIsNamedOnceAndTheRestIsDrawn) {
    Load(showtest::AssetMembers("panel.kvx"));
    auto& lines = showtest::LoggedLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Panel::SetTextureMem(", 0) == 0; }),
              1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Panel::SetTextureMem(panel.kvx)"), lines.end());
    EXPECT_FALSE(show.panelPicture->HasTexture());
    EXPECT_TRUE(show.cursorImage->HasTexture()) << "loading went on after the gap";

    EnterPlayer();
    mouseX = 100;
    mouseY = 100;
    FrameAt(40.0);
    auto p = Screen();
    EXPECT_EQ(testsupport::At(p, 600, 200), 0xFFFFFFFFu) << "the background drawn without texture";
    EXPECT_EQ(testsupport::At(p, 110, 110), showtest::kCursor) << "the pointer drawn on it";
}

TEST_F(ShowTest, WithoutAnArchiveEveryPictureIsNamedAndTheShowStillRuns) {
    archive_ = "missing.dat";
    show.InitDuzAdar(device.get(), archive_.c_str());
    auto& lines = showtest::LoggedLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Panel::SetTextureMem(", 0) == 0; }),
              15);
    EnterPlayer();
    EXPECT_EQ(FrameAt(40.0), presentation::FrameResult::Continue);
}

}  // namespace
