// Text: face and height, placement in target pixels, one line, colour.
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/font.h"
#include "graphics/matrix.h"
#include "support/headless.h"
#include "log_capture.h"

namespace {

using graphics::Font;
using testsupport::At;

using testsupport::Box;
using testsupport::LitBox;

class FontTest : public testsupport::DrawingTest {
protected:
    // Creating a font must log exactly one line. The capture both checks that and keeps it out of
    // the logs that the tests compare.
    std::unique_ptr<Font> MakeFont(int height, bool bold) {
        testing_support::LogCapture captured;
        auto font = std::make_unique<Font>(device.get(), "Arial", height, bold ? 1 : 0, 0, 0);
        EXPECT_EQ(captured.Stop(), "Font::Create\n");
        EXPECT_TRUE(font->HasDrawer());
        return font;
    }
    // The target is cleared to opaque black first, so each call shows its own text alone and
    // LitBox can take black as the background.
    std::vector<uint32_t> Draw(Font& font, const char* text, int x, int y, uint32_t colour) {
        device->Clear(0xFF000000);
        font.Draw(text, x, y, colour);
        return Pixels(*device);
    }
};

TEST_F(FontTest, TheThreeFontsHaveTheirCellHeightAndWeight) {
    struct Case {
        int height;
        bool bold;
    };
    for (Case c : {Case{12, false}, Case{16, true}, Case{18, false}}) {
        auto font = MakeFont(c.height, c.bold);
        ASSERT_TRUE(font->HasDrawer());
        EXPECT_EQ(font->Drawer()->CellHeight(), c.height);
        // The weight is judged by the font file chosen: its path must contain "Bold" for the bold
        // font and must not for the others.
        const std::string& path = font->Drawer()->FilePath();
        EXPECT_EQ(path.find("Bold") != std::string::npos, c.bold) << path;
        // The drawn glyphs stay inside the cell.
        Box e = LitBox(Draw(*font, "Hgjy", 100, 100, 0xFFFFFFFF), 0xFF000000);
        EXPECT_GE(e.top, 100);
        // The bottom row counts as inside, so a cell of 18 from row 100 may light rows 100 to 117.
        EXPECT_LT(e.bottom, 100 + c.height);
        EXPECT_GT(e.bottom - e.top, c.height / 2);
    }
}

TEST_F(FontTest, TextStartsAtTheLeftEdgeWhateverTheWorldTransform) {
    auto font = MakeFont(18, false);
    // This shift would carry the text far from the left edge if drawing took the world transform
    // into account.
    device->SetTransform(graphics::TransformType::World, graphics::Translation(123, -77, 0));
    Box e = LitBox(Draw(*font, "Hello", 0, 240, 0xFFFFFFFF), 0xFF000000);
    ASSERT_FALSE(e.Empty());
    // Not exactly 0, since a glyph may leave a small gap before its first lit column.
    EXPECT_LE(e.left, 2);
    EXPECT_GE(e.top, 240);
    EXPECT_LT(e.bottom, 240 + 18);
}

TEST_F(FontTest, EmptyStringDrawsNothing) {
    auto font = MakeFont(16, true);
    EXPECT_TRUE(LitBox(Draw(*font, "", 10, 10, 0xFFFFFFFF), 0xFF000000).Empty());
}

TEST_F(FontTest, LineFeedsDoNotBreakTheLine) {
    auto font = MakeFont(18, false);
    Box oneLine = LitBox(Draw(*font, "AB", 10, 10, 0xFFFFFFFF), 0xFF000000);
    Box withFeed = LitBox(Draw(*font, "A\nB", 10, 10, 0xFFFFFFFF), 0xFF000000);
    ASSERT_FALSE(withFeed.Empty());
    // A second line would begin at row 10 + 18 = 28 or below, so staying above it shows that the
    // feed didn't move the text down.
    EXPECT_LT(withFeed.bottom, 10 + 18);
    EXPECT_EQ(withFeed.top, oneLine.top);
    // B follows A on the same line.
    EXPECT_GE(withFeed.right, oneLine.right);
}

TEST_F(FontTest, ColourAndAlphaAreAsGiven) {
    auto font = MakeFont(18, false);
    // Finds the highest value of one channel over the whole target: shift 16 is red, 0 is blue.
    auto Brightest = [](const std::vector<uint32_t>& p, int shift) {
        uint32_t b = 0;
        for (uint32_t v : p) b = std::max(b, (v >> shift) & 0xFF);
        return int(b);
    };
    auto red = Draw(*font, "IIII", 20, 20, 0xFFFF0000);
    // Green and blue must stay zero even in the smoothed edge pixels, so edges may darken but not
    // change hue.
    for (uint32_t p : red) ASSERT_EQ(p & 0x0000FFFFu, 0u);
    EXPECT_GE(Brightest(red, 16), 0xF0);

    // The same line again in other colours: the kept glyphs take each colour.
    auto white = Draw(*font, "IIII", 20, 20, 0xFFFFFFFF);
    EXPECT_EQ(LitBox(white, 0xFF000000).left, LitBox(red, 0xFF000000).left);
    EXPECT_NEAR(Brightest(white, 0), Brightest(red, 16), 2);
    EXPECT_TRUE(LitBox(Draw(*font, "IIII", 20, 20, 0x00FFFFFF), 0xFF000000).Empty());
    auto half = Draw(*font, "IIII", 20, 20, 0x80FFFFFF);
    // Alpha 0x80 over black scales the brightest value: 255 becomes 255 * 128 / 255 = 128, with 2
    // allowed for rounding.
    EXPECT_NEAR(Brightest(half, 0), Brightest(white, 0) * 0x80 / 255, 2);
}

TEST_F(FontTest, WithoutDrawerNothingIsDrawn) {
    // The capture outlives the inner block, so the line from the font's destructor is in the log
    // as well.
    testing_support::LogCapture captured;
    {
        Font font(device.get(), "Arial", 0, 0, 0, 0);   // no face has a zero cell
        EXPECT_FALSE(font.HasDrawer());
        EXPECT_TRUE(LitBox(Draw(font, "text", 0, 0, 0xFFFFFFFF), 0xFF000000).Empty());
    }
    EXPECT_EQ(captured.Stop(), "Font::Create\nFont::Destroy\n");
}

}  // namespace
