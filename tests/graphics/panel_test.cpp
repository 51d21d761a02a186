// The screen quad: where it lands, how it fades and blends, and loading.
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/matrix.h"
#include "graphics/panel.h"
#include "resources/assets.h"
#include "support/headless.h"
#include "support/test_images.h"
#include "log_capture.h"

namespace {

using graphics::Panel;
using testsupport::At;

using testsupport::Box;
using testsupport::LitBox;

// Counts the pixels that differ from the background in any channel, alpha included.
int CountLit(const std::vector<uint32_t>& p, uint32_t background) {
    return int(std::count_if(p.begin(), p.end(), [&](uint32_t v) { return v != background; }));
}

std::vector<uint32_t> Solid(int w, int h, uint32_t argb) { return std::vector<uint32_t>(size_t(w) * h, argb); }

class PanelTest : public testsupport::DrawingTest {
protected:

    // Makes nb.dat in the working folder with these members.
    void MakeArchive(const std::vector<testsupport::Member>& members) {
        auto bytes = testsupport::MakeStoredArchive(members);
        testsupport::WriteFile("nb.dat", bytes);
    }

    // Builds a panel and loads its texture from the nb.dat that MakeArchive wrote, so that must
    // come first. The log is captured and printed only if loading fails.
    std::unique_ptr<Panel> LoadedPanel(int w, int h, const char* member) {
        testing_support::LogCapture captured;
        auto panel = std::make_unique<Panel>(device.get(), w, h, 0xFFFFFFFF);
        resources::AssetSource assets(resources::kArchiveName, "");
        bool ok = panel->SetTextureMem(assets, member, 0);
        std::string log = captured.Stop();
        EXPECT_TRUE(ok) << log;
        return panel;
    }

    // As a member it is in place before the test body runs and lasts until the test ends, so the
    // relative name nb.dat means the same file for writing and loading.
    testsupport::ScopedWorkDir dir;
};

TEST_F(PanelTest, QuadsLandOnExactlyTheirPixels) {
    struct Case {
        int w, h, x, y;
        bool place;      // false: drawn right after the 2D set-up, unplaced
        Box want;
    };
    // The expected boxes include their last row and column: 112 wide at 300 ends at 411. For the
    // slide, 1024 - 1000 leaves columns 0 to 23 and 768 - 700 leaves rows 0 to 67. The unplaced
    // 101x1 quad spans 269.5 to 370.5 around the centre at 320, which covers pixels 270 to 370.
    const std::vector<Case> cases = {
        {640, 480, 0, 0, false, {0, 0, 639, 479}},
        {640, 480, 0, 0, true, {0, 0, 639, 479}},
        {439, 50, 0, 381, true, {0, 381, 438, 430}},
        {112, 21, 300, 435, true, {300, 435, 411, 455}},
        {640, 97, 0, 263, true, {0, 263, 639, 359}},
        {33, 21, 7, 3, true, {7, 3, 39, 23}},
        {32, 32, 620, 470, true, {620, 470, 639, 479}},          // clipped at the right and bottom
        {1024, 768, -1000, -700, true, {0, 0, 23, 67}},          // a slide entering from the top left
        {101, 1, 0, 0, false, {270, 240, 370, 240}},             // centred on the origin, odd both ways
    };
    testing_support::LogCapture captured;
    for (const Case& c : cases) {
        device->Clear(0xFF000000);
        // The panel placed in the case before leaves its world transform on the device. Without
        // this reset an unplaced panel would be drawn at that old position.
        graphics::Set2DProjection(*device);
        Panel panel(device.get(), c.w, c.h, 0xFFFFFFFF);
        if (c.place) panel.SetPosition(c.x, c.y);
        panel.Draw();
        auto p = Pixels(*device);
        Box got = LitBox(p, 0xFF000000);
        EXPECT_EQ(got.left, c.want.left) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
        EXPECT_EQ(got.top, c.want.top) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
        EXPECT_EQ(got.right, c.want.right) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
        EXPECT_EQ(got.bottom, c.want.bottom) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
        // Solid: every pixel of the box is drawn, nothing outside it.
        EXPECT_EQ(CountLit(p, 0xFF000000), (got.right - got.left + 1) * (got.bottom - got.top + 1));
    }
    captured.Stop();
}

TEST_F(PanelTest, OddWidthQuadPlacedAtZeroSpansMinusHalfTo438AndAHalf) {
    testing_support::LogCapture captured;
    Panel panel(device.get(), 439, 50, 0xFFFFFFFF);
    captured.Stop();
    auto v = panel.Vertices();
    ASSERT_EQ(v.size(), 4u);
    // The corners are kept around the origin at half the size, 439 / 2 = 219.5, and stay the same
    // when the panel is placed.
    EXPECT_FLOAT_EQ(v[0].x, -219.5f);
    EXPECT_FLOAT_EQ(v[3].x, 219.5f);
    // Placing writes the device's world transform at once, without a Draw, so it can be read back
    // on the next line.
    panel.SetPosition(0, 0);
    const graphics::Matrix& world = device->GetTransform(graphics::TransformType::World);
    // Back to screen pixels: screen x = world x + 320.
    EXPECT_FLOAT_EQ(graphics::Transform(v[0].x, 0, 0, world).x + 320.0f, -0.5f);
    EXPECT_FLOAT_EQ(graphics::Transform(v[3].x, 0, 0, world).x + 320.0f, 438.5f);
}

TEST_F(PanelTest, PictureIsDrawnTexelForPixelAndStretchedToThePanelSize) {
    // Four coloured quadrants; a 2x2 picture stretched to 64x64 keeps its
    // corners, and a 5x3 picture at its own size is copied pixel for pixel.
    std::vector<uint32_t> small = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::vector<uint32_t> exact(15);
    // Each pixel is a different grey, from 0x000000 up to 0xEEEEEE for the last, so a shifted,
    // swapped or blended pixel can't pass for its neighbour.
    for (int i = 0; i < 15; ++i) exact[i] = 0xFF000000u | uint32_t(i * 0x111111);
    // Both pictures go in together, because they must be found in the same nb.dat when the two
    // panels load.
    MakeArchive({{"small.png", testsupport::EncodePng(2, 2, small)},
                 {"exact.png", testsupport::EncodePng(5, 3, exact)}});

    auto stretched = LoadedPanel(64, 64, "small.png");
    stretched->SetPosition(100, 100);
    stretched->Draw();
    auto exactPanel = LoadedPanel(5, 3, "exact.png");
    exactPanel->SetPosition(301, 201);
    exactPanel->Draw();
    auto p = Pixels(*device);

    // From 100 the 64 pixels run to 163. The four outermost corners must keep the pure source
    // colours, so stretching may blend towards the middle but not at the edges.
    EXPECT_EQ(At(p, 100, 100), 0xFFFF0000u);
    EXPECT_EQ(At(p, 163, 100), 0xFF00FF00u);
    EXPECT_EQ(At(p, 100, 163), 0xFF0000FFu);
    EXPECT_EQ(At(p, 163, 163), 0xFFFFFFFFu);
    // One pixel outside the corners, still the black ground.
    EXPECT_EQ(At(p, 99, 99), 0xFF000000u);
    EXPECT_EQ(At(p, 164, 164), 0xFF000000u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(At(p, 301 + x, 201 + y), exact[y * 5 + x]) << x << "," << y;
}

TEST_F(PanelTest, JpegPicturesAreRecognisedFromTheirData) {
    MakeArchive({{"photo.kvx", testsupport::EncodeJpeg(16, 16, Solid(16, 16, 0xFF2080C0))}});
    auto panel = LoadedPanel(16, 16, "photo.kvx");
    panel->SetPosition(10, 10);
    panel->Draw();
    uint32_t got = At(Pixels(*device), 17, 17);
    // JPEG loses a little colour, so each channel may be off by 3.
    EXPECT_NEAR(int((got >> 16) & 0xFF), 0x20, 3);
    EXPECT_NEAR(int((got >> 8) & 0xFF), 0x80, 3);
    EXPECT_NEAR(int(got & 0xFF), 0xC0, 3);
}

TEST_F(PanelTest, SetAlphaClampsAndKeepsTheColour) {
    testing_support::LogCapture captured;
    Panel panel(device.get(), 10, 10, 0xFF123456);
    captured.Stop();
    // 300 and 0xFFFFFFFF must both clamp to 255, not wrap to their low byte, which for 300 would
    // be 44. The smaller values after them show that a clamped alpha can be lowered again.
    for (uint32_t alpha : {300u, 0xFFFFFFFFu, 255u, 0u, 128u}) {
        ASSERT_TRUE(panel.SetAlpha(alpha));
        // The alpha goes into the top byte and the colour below stays: 128 gives 0x80123456.
        const uint32_t want = (std::min(alpha, 255u) << 24) | 0x123456u;
        for (const auto& v : panel.Vertices()) EXPECT_EQ(v.diffuse, want) << alpha;
    }
}

TEST_F(PanelTest, FadesBlendWithSourceAlphaAndZeroIsInvisible) {
    MakeArchive({{"white.png", testsupport::EncodePng(8, 8, Solid(8, 8, 0xFFFFFFFF))},
                 {"halfred.png", testsupport::EncodePng(8, 8, Solid(8, 8, 0x80FF0000))}});
    auto white = LoadedPanel(8, 8, "white.png");
    auto halfRed = LoadedPanel(8, 8, "halfred.png");
    struct Case {
        Panel* panel;
        uint32_t alpha;
        uint32_t want;   // over 0xFF404040
        int tolerance;
    };
    // For the half-red picture the combined 64 of 255 is about a quarter: red rises from 0x40 by
    // 191 * 64 / 255 = 48 to 0x70, and green and blue fall by 16 to 0x30.
    const std::vector<Case> cases = {
        {white.get(), 0, 0xFF404040, 0},
        {white.get(), 300, 0xFFFFFFFF, 0},
        {white.get(), 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {white.get(), 128, 0xFF9F9F9F, 2},          // 0x40 + (0xFF - 0x40) * 128 / 255
        // The picture's own alpha times the vertex alpha: 0x80 * 0x80 / 255 = 64.
        {halfRed.get(), 128, 0xFF703030, 2},
    };
    for (const Case& c : cases) {
        device->Clear(0xFF404040);
        c.panel->SetAlpha(c.alpha);
        c.panel->SetPosition(50, 50);
        c.panel->Draw();
        uint32_t got = At(Pixels(*device), 53, 53);
        // Only the three colour channels are compared; the target's own alpha is left out.
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.want >> shift) & 0xFF), c.tolerance)
                << "alpha " << c.alpha << " shift " << shift;
    }
}

TEST_F(PanelTest, AdditiveBlendingBrightensWhatIsBelow) {
    MakeArchive({{"band.png", testsupport::EncodePng(4, 4, Solid(4, 4, 0xFF203040))}});
    auto band = LoadedPanel(640, 97, "band.png");
    device->Clear(0xFF404040);
    // With the destination factor at one, the band is added to what is there instead of replacing
    // part of it: 0x40 + 0x20 = 0x60 in red, 0x40 + 0x30 = 0x70 in green and 0x40 + 0x40 = 0x80 in
    // blue.
    device->SetRenderState(graphics::RenderState::DestBlend, graphics::kBlendOne);
    band->SetAlpha(255);
    band->SetPosition(0, 263);
    band->Draw();
    auto full = Pixels(*device);
    EXPECT_EQ(At(full, 320, 300), 0xFF607080u);
    // Row 262 is the last one above the band, which starts at 263.
    EXPECT_EQ(At(full, 320, 262), 0xFF404040u);
    // Half alpha adds half the colour.
    device->Clear(0xFF404040);
    // The band isn't placed again: the world transform from the first draw is still set on the
    // device.
    band->SetAlpha(128);
    band->Draw();
    uint32_t half = At(Pixels(*device), 320, 300);
    EXPECT_NEAR(int((half >> 16) & 0xFF), 0x40 + 0x10, 1);
    EXPECT_NEAR(int((half >> 8) & 0xFF), 0x40 + 0x18, 1);
    EXPECT_NEAR(int(half & 0xFF), 0x40 + 0x20, 1);
}

TEST_F(PanelTest, MissingOrUnreadableMemberLogsItsNameAndDrawsUntextured) {
    // One name is absent and the other is present with bytes that are no picture. Both must end
    // the same way, with the same log and no texture.
    MakeArchive({{"notapicture.kvx", {'h', 'e', 'l', 'l', 'o'}}});
    for (const char* member : {"missing.kvx", "notapicture.kvx"}) {
        testing_support::LogCapture captured;
        Panel panel(device.get(), 20, 10, 0xFFFFFFFF);
        resources::AssetSource assets(resources::kArchiveName, "");
        EXPECT_FALSE(panel.SetTextureMem(assets, member, 0));
        std::string log = captured.Stop();
        EXPECT_EQ(log, "Panel::Create\nPanel::SetTextureMem(" + std::string(member) + ")\n");
        EXPECT_FALSE(panel.HasTexture());
        // Untextured, the quad shows its vertex colour.
        device->Clear(0xFF000000);
        panel.SetPosition(5, 5);
        panel.Draw();
        auto p = Pixels(*device);
        // 20x10 placed at 5,5 covers columns 5 to 24 and rows 5 to 14, so 24,14 is its last pixel
        // and 25,15 lies just outside.
        EXPECT_EQ(At(p, 5, 5), 0xFFFFFFFFu);
        EXPECT_EQ(At(p, 24, 14), 0xFFFFFFFFu);
        EXPECT_EQ(At(p, 25, 15), 0xFF000000u);
    }
}

TEST_F(PanelTest, WithoutVertexBufferAlphaAndDrawDoNothing) {
    testing_support::LogCapture captured;
    {
        // Without a device no vertex buffer can be made, yet the object is still constructed, and
        // each call on it must return without touching a device.
        Panel panel(nullptr, 20, 10, 0xFFFFFFFF);
        EXPECT_FALSE(panel.HasVertexBuffer());
        EXPECT_FALSE(panel.SetAlpha(10));
        panel.SetPosition(0, 0);
        panel.Draw();
    }
    // The buffer's failure is logged before the constructor's own line; placing and drawing add
    // nothing.
    EXPECT_EQ(captured.Stop(), "Panel::CreateVB\nPanel::Create\nPanel::Destroy\n");
}

TEST_F(PanelTest, DestructionReleasesAndLogs) {
    testing_support::LogCapture captured;
    { Panel panel(device.get(), 4, 4, 0xFFFFFFFF); }
    EXPECT_EQ(captured.Stop(), "Panel::Create\nPanel::Destroy\n");
}

// Reuses the archive helpers with a low-quality device in place of the usual one.
class LowQualityPanelTest : public PanelTest {
protected:
    void SetUp() override {
        // Calls the base set-up directly and passes over the one in between, so that the device is
        // made here with the low-quality choice.
        testsupport::HeadlessTest::SetUp();
        graphics::DeviceChoices choices;
        choices.lowQuality = true;
        device = MakeDevice(choices);
        ASSERT_TRUE(device);
        // The tests place panels in screen pixels, which takes this projection on the new device.
        graphics::Set2DProjection(*device);
    }
};

TEST_F(LowQualityPanelTest, DrawsOpaqueIn16BitColour) {
    // The picture is half transparent and the panel's alpha is set to 0 below. If either took
    // effect, the white ground would show through.
    MakeArchive({{"pic.png", testsupport::EncodePng(4, 4, Solid(4, 4, 0x80123456))}});
    auto panel = LoadedPanel(4, 4, "pic.png");
    device->Clear(0xFFFFFFFF);
    panel->SetAlpha(0);          // alpha has no visible effect here
    panel->SetPosition(0, 0);
    panel->Draw();
    uint32_t got = At(Pixels(*device), 1, 1);
    // 0x12, 0x34, 0x56 through 5-6-5 bits: 0x10, 0x34, 0x52 (expanded back by bit replication).
    EXPECT_EQ(got, 0xFF103452u);
    EXPECT_EQ(device->BackBufferFormat(), graphics::Format::R5G6B5);
}

}  // namespace
