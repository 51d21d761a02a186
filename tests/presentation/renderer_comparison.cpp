// The show drawn through SDL's OpenGL renderer (and its OpenGL ES 2 one) and
// through its software renderer, scene by scene, read back and compared: on
// nearly every desktop the disk draws through the accelerated path, and it
// must look like the software path the other suites check pixel by pixel.
// Runs under Xvfb with Mesa (renderer_comparison_under_xvfb.sh starts it),
// with NIMBRA_ALLOW_SOFTWARE_GL=1 so that Mesa's processor-drawn OpenGL
// counts as accelerated.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/platform.h"
#include "graphics/setup.h"
#include "show_fixture.h"

namespace {

using showtest::ShowRig;

// How far a channel may differ between the two renderers. The software
// renderer blends and modulates in 8-bit integers with shifts that
// truncate, OpenGL in floats that round: each blend may come out up to two
// steps apart, and a pixel of the pointer over a pressed button over an
// added slide and band over the panel goes through several (4 steps is the
// worst seen here). Six steps in 255 is far below what a person can see; a
// wrong blend factor, a half-pixel shift on the one-pixel checker of the
// test pictures or a smoothed scale differs by 40 and more.
constexpr int kTolerance = 6;

// The pictures that are drawn with their own alpha.
bool HasAlpha(resources::Picture p) {
    using resources::Picture;
    switch (p) {
    case Picture::Strip1:
    case Picture::Strip2:
    case Picture::Cursor:
    case Picture::StopPressed:
    case Picture::PlayPressed:
    case Picture::PreviousPressed:
    case Picture::NextPressed: return true;
    default: return false;
    }
}

// Every picture at its on-screen size with detail down to the pixel: a
// one-pixel checker in green (any filtering or a shifted sample shows at
// once), ramps in red and blue, and for the pictures with alpha four levels
// of alpha from transparent to opaque.
std::vector<testsupport::Member> PatternMembers() {
    std::vector<testsupport::Member> members;
    for (size_t i = 0; i < resources::kPictures.size(); ++i) {
        const resources::PictureAsset& asset = resources::kPictures[i];
        const bool alpha = HasAlpha(resources::Picture(i));
        std::vector<uint32_t> pixels(size_t(asset.width) * size_t(asset.height));
        for (int y = 0; y < asset.height; ++y)
            for (int x = 0; x < asset.width; ++x) {
                const uint32_t r = uint32_t(x * 5 + y * 3 + int(i) * 17) & 0xFF;
                const uint32_t g = ((x ^ y) & 1) ? 0xC0 : 0x30;
                const uint32_t b = uint32_t(int(i) * 40 + y) & 0xFF;
                const uint32_t a = alpha ? uint32_t((x / 3 + y / 2) % 4) * 85 : 0xFF;
                pixels[size_t(y) * size_t(asset.width) + size_t(x)] = a << 24 | r << 16 | g << 8 | b;
            }
        members.push_back({asset.member, testsupport::EncodePng(asset.width, asset.height, pixels)});
    }
    return members;
}

struct Drawing {
    std::string renderer;            // the device's renderer
    std::vector<uint32_t> picture;   // the 640x480 target
    std::vector<uint32_t> window;    // the window as Present shows it
    int windowWidth = 0, windowHeight = 0;
};

// The show's log lines would only bury the figures.
struct QuietLog {
    QuietLog() { logging::SetSink([](const char*) {}); }
    ~QuietLog() { logging::SetSink(nullptr); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;
};

// Draws the scene on a fresh window and device through the named renderer
// (SDL_RENDER_DRIVER picks which one the device takes) and reads it back.
Drawing Draw(const char* driver, bool lowQuality, const std::function<void(ShowRig&)>& scene) {
    setenv("SDL_RENDER_DRIVER", driver, 1);
    app::platform::RegisterWindowClass();
    Drawing out;
    std::string whyNot;
    std::unique_ptr<graphics::Direct3D> d3d = graphics::Direct3D::Create(&whyNot);
    EXPECT_TRUE(d3d) << whyNot;
    if (!d3d) return out;
    std::unique_ptr<app::platform::MainWindow> window = app::platform::MainWindow::Create();
    EXPECT_TRUE(window && window->Handle());
    if (!window || !window->Handle()) return out;
    window->Show();
    QuietLog quiet;
    ShowRig rig;
    graphics::DeviceChoices choices;
    choices.lowQuality = lowQuality;
    const bool made = graphics::InitD3D(*d3d, window->Handle(), choices, rig.device);
    EXPECT_TRUE(made && rig.device);
    if (!made || !rig.device) return out;
    rig.lowQuality = lowQuality;
    rig.Load(PatternMembers());
    scene(rig);
    out.renderer = rig.device->RendererName();
    out.picture = rig.Screen();
    EXPECT_TRUE(rig.device->ReadWindowPixels(out.window, out.windowWidth, out.windowHeight));
    return out;
}

struct Difference {
    int worst = 0;          // the largest difference of one channel
    int x = -1, y = -1;     // where it is
    uint32_t a = 0, b = 0;  // the two pixels there
    size_t over = 0;        // pixels beyond the tolerance
};

int ChannelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
    Difference d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int worst = ChannelDifference(a[i], b[i]);
        if (worst > kTolerance) ++d.over;
        if (worst > d.worst) {
            d.worst = worst;
            d.x = int(i % size_t(width));
            d.y = int(i / size_t(width));
            d.a = a[i];
            d.b = b[i];
        }
    }
    return d;
}

// The picture's pixels (either of two where the centre lies within 1/64 of
// a pixel of their edge: renderers may round that tie either way) that the
// window pixel at `at` samples, along one axis.
struct Samples {
    int first = 0, last = 0;
};
Samples SourcesOf(int at, int origin, int scaled, int size) {
    const double u = (double(at - origin) + 0.5) * double(size) / double(scaled);
    const int nearest = std::clamp(int(std::floor(u)), 0, size - 1);
    Samples s{nearest, nearest};
    if (u - std::floor(u) < 1.0 / 64 && nearest > 0) s.first = nearest - 1;
    if (std::ceil(u) - u < 1.0 / 64 && nearest + 1 < size) s.last = nearest + 1;
    return s;
}

// How far the window is from the 640x480 picture shown as it should be:
// scaled up as far as the window allows with its shape kept, centred,
// nearest pixel, black bars around it.
Difference CompareWithLetterbox(const std::vector<uint32_t>& window, int width, int height,
                                const std::vector<uint32_t>& picture) {
    const double scale = std::min(double(width) / 640.0, double(height) / 480.0);
    const int w = int(640.0 * scale), h = int(480.0 * scale);
    const int left = (width - w) / 2, top = (height - h) / 2;
    Difference d;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t shown = window[size_t(y) * size_t(width) + size_t(x)];
            int best = 0;
            uint32_t expected = 0xFF000000;
            if (x < left || x >= left + w || y < top || y >= top + h) {
                best = ChannelDifference(shown, expected);
            } else {
                best = 256;
                const Samples sx = SourcesOf(x, left, w, 640), sy = SourcesOf(y, top, h, 480);
                for (int py = sy.first; py <= sy.last; ++py)
                    for (int px = sx.first; px <= sx.last; ++px) {
                        const uint32_t source = picture[size_t(py) * 640 + size_t(px)];
                        const int diff = ChannelDifference(shown, source);
                        if (diff < best) {
                            best = diff;
                            expected = source;
                        }
                    }
            }
            if (best > kTolerance) ++d.over;
            if (best > d.worst) {
                d.worst = best;
                d.x = x;
                d.y = y;
                d.a = shown;
                d.b = expected;
            }
        }
    return d;
}

// With NB_COMPARISON_OUT set to a folder, both pictures of a scene are
// written there as PNG, to look at what differs.
void Keep(const std::string& name, const std::vector<uint32_t>& pixels, int width, int height) {
    const char* folder = std::getenv("NB_COMPARISON_OUT");
    if (!folder || pixels.empty()) return;
    testsupport::WriteFile(std::filesystem::path(folder) / (name + ".png"),
                           testsupport::EncodePng(width, height, pixels));
}

bool SdlOffers(const char* driver) {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, driver) == 0) return true;
    }
    return false;
}

// Mesa's driver comes with the X display and goes when the display closes.
// Loaded and unloaded once for every drawing, it would leave its small
// allocations of each load behind in code that is no longer there, which
// no leak checker can name. The video system held open for the whole run
// keeps one display and one driver, which the process end takes down.
class HeldVideo : public ::testing::Environment {
public:
    void SetUp() override {
        unsetenv("SDL_VIDEODRIVER");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
};
::testing::Environment* const kHeldVideo = ::testing::AddGlobalTestEnvironment(new HeldVideo);

class RendererComparison : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under an X server (renderer_comparison_under_xvfb.sh)";
        ASSERT_STREQ(std::getenv("NIMBRA_ALLOW_SOFTWARE_GL"), "1");
        unsetenv("SDL_VIDEODRIVER");
        if (!SdlOffers(GetParam())) GTEST_SKIP() << "this SDL build has no " << GetParam() << " renderer";
    }

    // Draws the scene through the accelerated renderer and the software one
    // and compares the target and the window. `accelerated`: the renderer
    // name the device must have on the accelerated side.
    void Check(const char* scene, const std::function<void(ShowRig&)>& draw, bool lowQuality = false,
               const char* accelerated = nullptr) {
        const std::string expected = accelerated ? accelerated : GetParam();
        Drawing gl = Draw(GetParam(), lowQuality, draw);
        Drawing sw = Draw("software", lowQuality, draw);
        ASSERT_EQ(gl.renderer, expected) << "the device did not take the accelerated path";
        ASSERT_EQ(sw.renderer, "software");
        const std::string stem = std::string(scene) + "." + GetParam();
        Keep(stem + ".picture.accelerated", gl.picture, 640, 480);
        Keep(stem + ".picture.software", sw.picture, 640, 480);
        Keep(stem + ".window.accelerated", gl.window, gl.windowWidth, gl.windowHeight);
        Keep(stem + ".window.software", sw.window, sw.windowWidth, sw.windowHeight);

        const Difference picture = Compare(gl.picture, sw.picture, 640);
        std::printf("[ figures  ] %s on %s: worst channel difference %d in the picture", scene, GetParam(),
                    picture.worst);
        EXPECT_LE(picture.worst, kTolerance)
            << scene << ": " << picture.over << " pixels beyond the tolerance; the worst at (" << picture.x << ", "
            << picture.y << "): " << std::hex << picture.a << " against " << picture.b << " on the software renderer";

        // The window: each renderer's letterbox against its own picture
        // (the pictures agree, as checked above).
        ASSERT_EQ(gl.windowWidth, sw.windowWidth);
        ASSERT_EQ(gl.windowHeight, sw.windowHeight);
        ASSERT_EQ(gl.window.size(), size_t(gl.windowWidth) * size_t(gl.windowHeight));
        ASSERT_EQ(sw.window.size(), gl.window.size());
        int worstWindow = 0;
        for (const Drawing* drawing : {&gl, &sw}) {
            const char* side = drawing == &gl ? GetParam() : "software";
            const Difference window = CompareWithLetterbox(drawing->window, drawing->windowWidth,
                                                           drawing->windowHeight, drawing->picture);
            worstWindow = std::max(worstWindow, window.worst);
            EXPECT_LE(window.worst, kTolerance)
                << scene << ": the " << side << " window is not its picture letterboxed: " << window.over
                << " pixels beyond the tolerance; the worst at (" << window.x << ", " << window.y << "): "
                << std::hex << window.a << " where the picture gives " << window.b;
        }
        std::printf(", %d in the %dx%d window\n", worstWindow, gl.windowWidth, gl.windowHeight);
    }
};

TEST_P(RendererComparison, IntroLogoAtPartialAlpha) {
    Check("intro", [](ShowRig& rig) {
        rig.FrameAt(2.5);
        const uint32_t alpha = ShowRig::AlphaOf(*rig.show.Assets().Picture(resources::Picture::IntroLogo1));
        EXPECT_GT(alpha, 0u);
        EXPECT_LT(alpha, 255u);
    });
}

// The band and the first strip added at the bass level, a slide passing,
// the play button held down and the pointer over it.
TEST_P(RendererComparison, PlayerScreenWithAddedPicturesPressedButtonAndPointer) {
    Check("player", [](ShowRig& rig) {
        rig.EnterPlayer();
        rig.sound.SetSpectrumBinForTesting(0, 1.5f);   // a bass level of 150
        rig.show.Motions().strip1X = 100.0f;
        rig.show.Motions().lastSlideTime = 0.0f;
        rig.show.Motions().slideState = presentation::SlideState::Slide1Across;
        rig.show.Motions().slideX = -300.5f;
        rig.mouseX = 300;
        rig.mouseY = 50;
        rig.mouseDown = true;
        rig.FrameAt(130.0);   // draws with last frame's level (0), then takes 150
        rig.FrameAt(130.04);
        EXPECT_EQ(ShowRig::AlphaOf(*rig.show.Assets().Picture(resources::Picture::Band)), 150u);
        EXPECT_EQ(ShowRig::AlphaOf(*rig.show.Assets().Picture(resources::Picture::Slide1)), 150u);
    });
}

// The low-quality variant wants a 16-bit target, which SDL's OpenGL
// renderers do not have: there the device is made on the software renderer,
// and the screen must still be the one the software path draws.
TEST_P(RendererComparison, LowQuality16BitScreen) {
    Check(
        "low-quality",
        [](ShowRig& rig) {
            EXPECT_EQ(rig.device->BackBufferFormat(), graphics::Format::R5G6B5);
            rig.EnterPlayer();
            rig.sound.SetSpectrumBinForTesting(0, 3.0f);
            rig.mouseX = 60;
            rig.mouseY = 60;
            rig.FrameAt(70.0);
            rig.FrameAt(70.04);
        },
        true, "software");
}

TEST_P(RendererComparison, ALineInEachFont) {
    Check("fonts", [](ShowRig& rig) {
        rig.EnterPlayer();
        rig.FrameAt(61.0);   // the title and a caption, in their fonts
        graphics::Font* small = rig.show.Assets().Font(resources::FontRole::Small);
        graphics::Font* title = rig.show.Assets().Font(resources::FontRole::Title);
        graphics::Font* caption = rig.show.Assets().Font(resources::FontRole::Caption);
        ASSERT_TRUE(small && title && caption);
        small->Draw("Small: the quick brown fox 0123", 10, 380, 0xFFFFFFFF);
        title->Draw("Title: jumps over the lazy dog", 10, 400, 0xC0FFD040);
        caption->Draw("Caption: half seen, 4567 ;p", 10, 430, 0x8040FFFF);
    });
}

// The window is not 4:3 (the X screen the script starts is 1000x600): the
// picture is scaled to 800x600 between black bars.
TEST_P(RendererComparison, LetterboxedInAWideWindow) {
    Check("letterbox", [](ShowRig& rig) {
        rig.EnterPlayer();
        rig.sound.SetSpectrumBinForTesting(0, 2.0f);
        rig.show.Motions().strip1X = 20.0f;
        rig.FrameAt(61.0);
        rig.FrameAt(61.04);
        std::vector<uint32_t> window;
        int w = 0, h = 0;
        ASSERT_TRUE(rig.device->ReadWindowPixels(window, w, h));
        EXPECT_NE(int64_t(w) * 3, int64_t(h) * 4) << "the window should not be 4:3 here";
    });
}

// Mesa draws its OpenGL on the processor: only the variable lets it count as
// a graphics card, and the adapter named in the log says which OpenGL it is.
TEST(SoftwareOpenGl, CountsAsAcceleratedOnlyWhenAllowed) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under an X server (renderer_comparison_under_xvfb.sh)";
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_RENDER_DRIVER");
    ASSERT_STREQ(std::getenv("NIMBRA_ALLOW_SOFTWARE_GL"), "1");
    struct Case {
        bool allowed;
        uint32_t devCaps;
        const char* adapterStart;
    };
    const Case cases[] = {
        {false, 0, "software renderer on x11 video"},
        {true, graphics::kDevCapsHwRasterization | graphics::kDevCapsHwTransformAndLight, "opengl (llvmpipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed ? "allowed" : "not allowed");
        if (!c.allowed) unsetenv("NIMBRA_ALLOW_SOFTWARE_GL");
        std::string whyNot;
        std::unique_ptr<graphics::Direct3D> d3d = graphics::Direct3D::Create(&whyNot);
        ASSERT_TRUE(d3d) << whyNot;
        EXPECT_EQ(d3d->GetDeviceCaps(graphics::DeviceType::Hal).devCaps, c.devCaps);
        const std::string adapter = d3d->GetAdapterIdentifier().description;
        EXPECT_EQ(adapter.rfind(c.adapterStart, 0), 0u) << adapter;
        EXPECT_EQ(adapter.find_first_of("\n\r\x1b"), std::string::npos);
        std::unique_ptr<app::platform::MainWindow> window = app::platform::MainWindow::Create();
        ASSERT_TRUE(window && window->Handle());
        QuietLog quiet;
        std::unique_ptr<graphics::Device> device;
        ASSERT_TRUE(graphics::InitD3D(*d3d, window->Handle(), {}, device));
        EXPECT_EQ(device->RendererName(), c.allowed ? "opengl" : "software");
        setenv("NIMBRA_ALLOW_SOFTWARE_GL", "1", 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, RendererComparison, ::testing::Values("opengl", "opengles2"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
