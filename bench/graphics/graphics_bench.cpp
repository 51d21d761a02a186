// One frame of the player screen's largest drawing load at 640x480 on the
// software renderer: the full-screen background, the 640x97 additive band,
// both logo strips, a 1024x768 slide, the pointer and two text lines.
// The budget is one frame at 30 per second, 33.3 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "log/log.h"
#include "app/platform.h"
#include "graphics/font.h"
#include "graphics/panel.h"
#include "graphics/setup.h"
#include "test_images.h"

namespace {

using graphics::Panel;

// Each pixel holds alpha in the top byte, then a ramp along x, a ramp along y, and x ^ y. With
// seed 1 and alpha 255, the pixel at x = 10, y = 4 is 0xFF1F150E. The seed shifts the ramps so
// that the pictures differ.
std::vector<uint32_t> Pattern(int w, int h, uint32_t seed, uint8_t alpha) {
    std::vector<uint32_t> p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * w + x] = (uint32_t(alpha) << 24) | ((uint32_t(x * 3 + seed) & 0xFF) << 16) |
                                   ((uint32_t(y * 5 + seed) & 0xFF) << 8) | (uint32_t(x ^ y) & 0xFF);
    return p;
}

// Member order matters: destruction runs backwards, so the fonts and panels, which were given a
// raw device pointer, go before the device, and the device before the window.
struct Scene {
    testsupport::ScopedWorkDir dir;
    std::unique_ptr<graphics::Direct3D> d3d;
    std::unique_ptr<app::platform::MainWindow> window;
    std::unique_ptr<graphics::Device> device;
    std::unique_ptr<Panel> background, band, strip1, strip2, slide, cursor;
    std::unique_ptr<graphics::Font> title, caption;

    bool Make() {
        // The dummy driver needs no display. It is chosen before the window is created, since SDL
        // reads the variable when its video part starts.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        app::platform::RegisterWindowClass();
        d3d = graphics::Direct3D::Create();
        window = app::platform::MainWindow::Create();
        if (!d3d || !window->Handle()) return false;
        if (!graphics::InitD3D(*d3d, window->Handle(), {}, device)) return false;
        // Names and sizes here must agree with the load calls below. The strips and the pointer
        // get partial alpha so that they are really blended.
        std::vector<testsupport::Member> members = {
            {"panel.kvx", testsupport::EncodePng(640, 480, Pattern(640, 480, 1, 255))},
            {"pic22.kvx", testsupport::EncodePng(640, 97, Pattern(640, 97, 2, 255))},
            {"napis1.kvx", testsupport::EncodePng(439, 50, Pattern(439, 50, 3, 200))},
            {"napis2.kvx", testsupport::EncodePng(112, 21, Pattern(112, 21, 4, 200))},
            {"pic1.kvx", testsupport::EncodeJpeg(1024, 768, Pattern(1024, 768, 5, 255))},
            {"kursor1.png", testsupport::EncodePng(32, 32, Pattern(32, 32, 6, 128))},
        };
        // The archive is written before the panels load, because they are given just a member
        // name.
        testsupport::WriteFile("nb.dat", testsupport::MakeStoredArchive(members));
        auto load = [&](int w, int h, const char* member) {
            auto p = std::make_unique<Panel>(device.get(), w, h, 0xFFFFFFFF);
            p->SetTextureMem(member, 0);
            return p;
        };
        background = load(640, 480, "panel.kvx");
        band = load(640, 97, "pic22.kvx");
        strip1 = load(439, 50, "napis1.kvx");
        strip2 = load(112, 21, "napis2.kvx");
        slide = load(1024, 768, "pic1.kvx");
        cursor = load(32, 32, "kursor1.png");
        title = std::make_unique<graphics::Font>(device.get(), "Arial", 16, 1, 0, 0);
        caption = std::make_unique<graphics::Font>(device.get(), "Arial", 18, 0, 0, 0);
        // A false result makes TheScene abort, so no figures come from a scene missing its
        // background, slide or title font.
        return background->HasTexture() && slide->HasTexture() && title->HasDrawer();
    }

    // In the player screen's order: background, title, caption, pointer,
    // then the additive band, strips and slide, then normal blending again.
    void DrawFrame(int frame) {
        using namespace graphics;
        device->Clear(0xFF000000);
        device->BeginScene();
        Set2DProjection(*device);
        background->Draw();   // full screen, under the identity world
        title->Draw("Track title of the current module", 360, 115, 0xFF80FF40);
        caption->Draw("What can you find here? Well...at least 50 minutes of very cool, relaxing music. ", 0, 240,
                      0xFFFFFFFF);
        cursor->SetPosition(300, 200);
        cursor->Draw();
        // Additive blending: the source is scaled by its alpha and added to the untouched
        // destination. A value of 200 at alpha 100 adds about 78, so 50 becomes 128.
        device->SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
        device->SetRenderState(RenderState::DestBlend, kBlendOne);
        // Runs from 100 to 199 and starts again, so the alpha changes from frame to frame but
        // stays partial.
        const uint32_t level = uint32_t(100 + frame % 100);
        band->SetPosition(0, 263);
        band->SetAlpha(level);
        band->Draw();
        // The x position goes from 100 down to -399; the strip is 439 wide, so at least 40 columns
        // stay in view.
        strip1->SetPosition(100 - frame % 500, 381);
        strip1->Draw();
        // From 520 down to -79 with a width of 112, so at least 33 columns are drawn.
        strip2->SetPosition(520 - frame % 600, 435);
        strip2->Draw();
        // The left edge moves between -600 and -537, which leaves 424 to 487 columns of the 1024
        // on screen.
        slide->SetPosition(-600 + frame % 64, 0);
        slide->SetAlpha(level);
        slide->Draw();
        // The next frame draws its background, text and pointer before setting any blend state, so
        // it relies on this one being put back.
        device->SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
        device->SetRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
        device->EndScene();
    }
};

// Both benchmarks and all their repetitions share one scene, built on the first call. That call
// comes before the measuring loop, so the setup is not timed.
Scene& TheScene() {
    static Scene scene;
    static bool made = scene.Make();
    if (!made) std::abort();
    return scene;
}

void BM_PlayerFrameDrawing(benchmark::State& state) {
    Scene& scene = TheScene();
    int frame = 0;
    for (auto _ : state) {
        scene.DrawFrame(frame++);
        // Flushing inside the loop counts drawing the device may have held back until then.
        scene.device->Flush();
    }
}

// Draws the same sequence of frames as the benchmark above but ends each with Present, so the
// difference between the two figures is what presenting costs beyond a flush.
void BM_PlayerFrameDrawingAndPresent(benchmark::State& state) {
    Scene& scene = TheScene();
    int frame = 0;
    for (auto _ : state) {
        scene.DrawFrame(frame++);
        scene.device->Present();
    }
}

}  // namespace

// Nine repetitions are summarised as mean, median and deviation instead of being listed one by
// one.
BENCHMARK(BM_PlayerFrameDrawing)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlayerFrameDrawingAndPresent)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    // The load's own log lines are not part of the measurement's output.
    std::freopen("/dev/null", "w", stderr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
