// Mode finding, both device variants and the 2D projection.
#include <gtest/gtest.h>

#include "graphics/matrix.h"
#include "graphics/setup.h"
#include "support/headless.h"
#include "log_capture.h"

namespace {

using graphics::DisplayMode;
using graphics::Format;
using testsupport::HeadlessTest;

// The third value is the same for all modes, so the cases differ by size and format alone.
DisplayMode Mode(uint32_t w, uint32_t h, Format f) { return {w, h, 60, f}; }

// One mode list is searched twice, for 32 and for 16 bits. Format::Unknown stands for a search
// that finds nothing.
struct ModeCase {
    const char* name;
    std::vector<DisplayMode> modes;
    Format want32;
    Format want16;
};

class FindDisplayModeTest : public HeadlessTest {};

TEST_F(FindDisplayModeTest, AcceptsOnlyTheListedFormatsAt640x480FirstMatchWins) {
    // In the mixed list both searches pass over entries meant for the other. The 32-bit search
    // skips X1R5G5B5 and stops at R8G8B8 though X8R8G8B8 follows; the 16-bit search stops at
    // X1R5G5B5 and never gets to R5G6B5.
    const std::vector<ModeCase> cases = {
        {"alpha formats only", {Mode(640, 480, Format::A8R8G8B8), Mode(640, 480, Format::A1R5G5B5),
                                Mode(640, 480, Format::A4R4G4B4)}, Format::Unknown, Format::Unknown},
        {"other sizes ignored", {Mode(800, 600, Format::X8R8G8B8), Mode(640, 400, Format::R5G6B5)},
         Format::Unknown, Format::Unknown},
        {"first match in adapter order", {Mode(640, 480, Format::X1R5G5B5), Mode(640, 480, Format::R8G8B8),
                                          Mode(640, 480, Format::X8R8G8B8), Mode(640, 480, Format::R5G6B5)},
         Format::R8G8B8, Format::X1R5G5B5},
        {"4-4-4 counts as 16 bits", {Mode(640, 480, Format::X4R4G4B4)}, Format::Unknown, Format::X4R4G4B4},
        {"no modes", {}, Format::Unknown, Format::Unknown},
    };
    for (const ModeCase& c : cases) {
        // This replaces the adapter's whole list, so nothing is left over from the case before.
        d3d->SetModesForTesting(c.modes);
        EXPECT_EQ(graphics::FindDisplayMode(*d3d, 32), c.want32) << c.name;
        EXPECT_EQ(graphics::FindDisplayMode(*d3d, 16), c.want16) << c.name;
    }
}

TEST_F(FindDisplayModeTest, NoAcceptedModeFailsBothVariantsWithTheirMessages) {
    // Both modes have the right size and fail by their alpha formats alone, so neither the 32-bit
    // nor the 16-bit search has anything to return.
    d3d->SetModesForTesting({Mode(640, 480, Format::A8R8G8B8), Mode(640, 480, Format::A1R5G5B5)});
    for (bool lowQuality : {false, true}) {
        graphics::DeviceChoices choices;
        choices.lowQuality = lowQuality;
        std::unique_ptr<graphics::Device> device;
        // Capturing starts right before the call, so the log compared below holds the lines of
        // InitD3D and none from the fixture's set-up.
        testing_support::LogCapture captured;
        EXPECT_FALSE(graphics::InitD3D(*d3d, window->Handle(), choices, device));
        std::string log = captured.Stop();
        // The last line names the step that gave up, and it differs by variant: the low-quality
        // path ends at CheckDisplayMode, the normal one at bBuffer.
        EXPECT_EQ(log, lowQuality ? "<hr>InitD3D:\nInit::D3D:CheckDisplayMode\n" : "<hr>InitD3D:\nInit::D3D:bBuffer\n");
        EXPECT_FALSE(device);
    }
}

TEST_F(FindDisplayModeTest, NormalVariantFallsBackTo16BitsOnlyWithoutA32BitMode) {
    // The 32-bit entry has an alpha format and doesn't count, which leaves R5G6B5 as the one
    // usable mode.
    d3d->SetModesForTesting({Mode(640, 480, Format::A8R8G8B8), Mode(640, 480, Format::R5G6B5)});
    std::unique_ptr<graphics::Device> device;
    testing_support::LogCapture captured;
    // Empty braces take the default choices, which is the normal variant.
    ASSERT_TRUE(graphics::InitD3D(*d3d, window->Handle(), {}, device));
    EXPECT_EQ(captured.Stop(), "<hr>InitD3D:\n16bit == 23.\nInit::D3D:AlphaBlend\n");
    EXPECT_EQ(device->BackBufferFormat(), Format::R5G6B5);
}

TEST_F(FindDisplayModeTest, NoWindowMeansNoDevice) {
    std::unique_ptr<graphics::Device> device;
    testing_support::LogCapture captured;
    // The mode search doesn't need the window, so the log still shows a 32-bit format found; the
    // failure comes afterwards, when the device is created.
    EXPECT_FALSE(graphics::InitD3D(*d3d, nullptr, {}, device));
    EXPECT_EQ(captured.Stop(), "<hr>InitD3D:\n32bit == 22.\nInit::D3D:CreateDevice\n");
}

// One row holds the two choices that go in and all that is read back from the device. The
// initialisers below go by position, so a new field must be added to each row in the same place.
struct VariantCase {
    bool lowQuality;
    bool culling;
    const char* log;
    Format format;
    // The one filter value is checked for both magnifying and minifying.
    uint32_t cull, src, dest, filter, zEnable;
};

class InitD3DTest : public HeadlessTest {};

TEST_F(InitD3DTest, EachVariantSetsItsStatesAndLogs) {
    using namespace graphics;
    // No mode list is set here, so the fixture's own modes must offer both X8R8G8B8 and R5G6B5.
    // The number in the log goes with the format: 22 with X8R8G8B8, 23 with R5G6B5.
    const std::vector<VariantCase> cases = {
        {false, true, "<hr>InitD3D:\n32bit == 22.\nInit::D3D:AlphaBlend\n", Format::X8R8G8B8, kCullCcw,
         kBlendSrcAlpha, kBlendInvSrcAlpha, kFilterLinear, 1},
        {false, false, "<hr>InitD3D:\n32bit == 22.\nInit::D3D:AlphaBlend\n", Format::X8R8G8B8, kCullNone,
         kBlendSrcAlpha, kBlendInvSrcAlpha, kFilterLinear, 1},
        // The low-quality device keeps the default ONE / ZERO blend and never sets the depth test.
        {true, true, "<hr>InitD3D:\n16bit == 23.\nInit::D3D:Stencil\n", Format::R5G6B5, kCullCcw, kBlendOne,
         kBlendZero, kFilterPoint, 1},
        {true, false, "<hr>InitD3D:\n16bit == 23.\nInit::D3D:Stencil\n", Format::R5G6B5, kCullNone, kBlendOne,
         kBlendZero, kFilterPoint, 1},
    };
    for (const VariantCase& c : cases) {
        DeviceChoices choices;
        choices.lowQuality = c.lowQuality;
        choices.culling = c.culling;
        std::unique_ptr<Device> device;
        testing_support::LogCapture captured;
        ASSERT_TRUE(InitD3D(*d3d, window->Handle(), choices, device));
        // Stop comes before the state checks, so the log ends with what InitD3D wrote.
        EXPECT_EQ(captured.Stop(), c.log);
        EXPECT_EQ(device->BackBufferFormat(), c.format);
        EXPECT_EQ(device->GetRenderState(RenderState::CullMode), c.cull);
        EXPECT_EQ(device->GetRenderState(RenderState::AlphaBlendEnable), 1u);
        EXPECT_EQ(device->GetRenderState(RenderState::SrcBlend), c.src);
        EXPECT_EQ(device->GetRenderState(RenderState::DestBlend), c.dest);
        EXPECT_EQ(device->GetTextureStageState(TextureStageState::MagFilter), c.filter);
        EXPECT_EQ(device->GetTextureStageState(TextureStageState::MinFilter), c.filter);
        EXPECT_EQ(device->GetTextureStageState(TextureStageState::AlphaArg1), kTextureArgTexture);
        EXPECT_EQ(device->GetRenderState(RenderState::ZEnable), c.zEnable);
        // The device is released before the next pass asks for a new one on the same window.
        device.reset();
    }
}

TEST_F(InitD3DTest, Set2DProjectionMapsTheScreenCornersAndTurnsDepthAndLightingOff) {
    using namespace graphics;
    auto device = MakeDevice();
    ASSERT_TRUE(device);
    // A shifted world transform is left behind on purpose. If Set2DProjection didn't replace it,
    // the right edge would land at (320 + 5) / 320 = 1.016 instead of 1.
    device->SetTransform(TransformType::World, Translation(5, 5, 0));
    Set2DProjection(*device);
    EXPECT_EQ(device->GetRenderState(RenderState::ZEnable), 0u);
    EXPECT_EQ(device->GetRenderState(RenderState::Lighting), 0u);
    // A point goes through world, then view, then projection; matrix products don't commute, so
    // this order matters.
    const Matrix m = Multiply(Multiply(device->GetTransform(TransformType::World),
                                       device->GetTransform(TransformType::View)),
                              device->GetTransform(TransformType::Projection));
    // The visible area runs from -320 to 320 across and -240 to 240 up, so a corner divides out to
    // 1 or -1. Depth 0 to 1 passes through unchanged. The results are compared without dividing by
    // w, which holds for a projection without perspective.
    Vec4 topRight = Transform(320, 240, 1, m);
    Vec4 bottomLeft = Transform(-320, -240, 0, m);
    EXPECT_FLOAT_EQ(topRight.x, 1.0f);
    EXPECT_FLOAT_EQ(topRight.y, 1.0f);
    EXPECT_FLOAT_EQ(topRight.z, 1.0f);
    EXPECT_FLOAT_EQ(bottomLeft.x, -1.0f);
    EXPECT_FLOAT_EQ(bottomLeft.y, -1.0f);
    EXPECT_FLOAT_EQ(bottomLeft.z, 0.0f);
}

TEST_F(InitD3DTest, CapabilitiesAndAdapterNameFollowTheRenderers) {
    // The dummy video driver has no OpenGL: only the software renderer exists.
    graphics::Caps caps = d3d->GetDeviceCaps(graphics::DeviceType::Hal);
    // Either bit alone would claim hardware support, so the test wants both clear.
    EXPECT_EQ(caps.devCaps & (graphics::kDevCapsHwRasterization | graphics::kDevCapsHwTransformAndLight), 0u);
    EXPECT_EQ(d3d->GetAdapterIdentifier().description, "software renderer on dummy video");
    auto device = MakeDevice();
    EXPECT_EQ(device->RendererName(), "software");
}

TEST_F(InitD3DTest, PresentShowsTheFrameAndKeepsTheTarget) {
    auto device = MakeDevice();
    device->Clear(0xFF336699);
    device->Present();
    // The second Present has no drawing before it, so it would reveal a target that is emptied or
    // swapped away by the first.
    device->Present();
    EXPECT_EQ(device->PresentCount(), 2u);
    // The render target outlives Present: what was drawn is still there.
    EXPECT_EQ(testsupport::At(Pixels(*device), 320, 240), 0xFF336699u);
}

}  // namespace
