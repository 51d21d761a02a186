// One player frame at its heaviest, through the show itself on the software
// renderer: the full-screen background, the title and a caption, the
// pointer, the additive band, both logo strips, a 1024x768 slide and two
// pressed button images (the previous/next overlap held), then Present.
// The budget of a frame at 30 per second is 33.3 ms; the counter
// `budget_share` is the mean frame time over it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/platform/platform.h"
#include "graphics/setup.h"
#include "presentation/show.h"
#include "resources/assets.h"
#include "sound/sound_system.h"
#include "test_images.h"

namespace {

std::vector<uint32_t> Pattern(int w, int h, uint32_t seed, uint8_t alpha) {
    std::vector<uint32_t> p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * w + x] = (uint32_t(alpha) << 24) | ((uint32_t(x * 3 + seed) & 0xFF) << 16) |
                                   ((uint32_t(y * 5 + seed) & 0xFF) << 8) | (uint32_t(x ^ y) & 0xFF);
    return p;
}

struct Stage {
    testsupport::ScopedWorkDir dir;
    std::unique_ptr<graphics::Direct3D> d3d;
    std::unique_ptr<app::platform::MainWindow> window;
    std::unique_ptr<graphics::Device> device;
    sound::SoundSystem sound{sound::SoundSystem::Mode::Offline};
    presentation::Show show;
    std::array<uint8_t, 256> keys{};
    uint32_t nowMs = 0;
    presentation::Clock clock = [this] { return nowMs; };

    bool Make() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        app::platform::RegisterWindowClass();
        d3d = graphics::Direct3D::Create();
        window = app::platform::MainWindow::Create();
        if (!d3d || !window->Handle()) return false;
        if (!graphics::InitD3D(*d3d, window->Handle(), {}, device)) return false;
        std::vector<testsupport::Member> members;
        uint32_t seed = 1;
        for (const resources::PictureAsset& p : resources::kPictures) {
            // As on the disk: the screen-wide pictures are opaque, the
            // strips, pointer and pressed buttons carry alpha.
            const bool photo = p.width == 1024;
            const bool opaque = p.width >= 640;
            auto pixels = Pattern(p.width, p.height, seed++, opaque ? 255 : 200);
            members.push_back({p.member, photo ? testsupport::EncodeJpeg(p.width, p.height, pixels)
                                               : testsupport::EncodePng(p.width, p.height, pixels)});
        }
        testsupport::WriteFile("nb.dat", testsupport::MakeStoredArchive(members));
        resources::AssetSource assets("nb.dat", "");
        if (!sound.InitSound(0, 44100, 0, assets)) return false;
        show.InitDuzAdar(device.get(), assets);
        show.SetPhase(presentation::Phase::Player);
        sound.SetSpectrumBinForTesting(0, 1.5f);   // a bass level of 150
        return show.Assets().Picture(resources::Picture::Panel)->HasTexture() && show.Assets().Picture(resources::Picture::Slide1)->HasTexture();
    }

    // A frame 130 s into the run (a caption shows), the slide and both
    // strips in view, the pointer held where previous and next overlap.
    void Frame() {
        nowMs = 130000;
        presentation::PlayerMotions& m = show.Motions();
        m.lastSlideTime = 0.0f;
        m.slideState = presentation::SlideState::Slide1Across;
        if (m.slideX > -100.0f) m.slideX = -400.0f;
        if (m.strip1X < 0.0f) m.strip1X = 150.0f;
        if (m.strip2X < 0.0f) m.strip2X = 500.0f;
        presentation::FrameInput in{keys};
        in.mouseX = 228;
        in.mouseY = 100;
        in.mouseDown = true;
        in.device = device.get();
        in.sound = &sound;
        in.clock = &clock;
        show.RenderFrame(in);
    }
};

Stage& TheStage() {
    static Stage stage;
    static bool made = stage.Make();
    if (!made) std::abort();
    return stage;
}

void BM_HeaviestPlayerFrame(benchmark::State& state) {
    Stage& stage = TheStage();
    for (auto _ : state) stage.Frame();
    // (seconds per frame) x 30: the share of a 1/30 s frame the work takes.
    state.counters["budget_share"] = benchmark::Counter(double(state.iterations()) / 30.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_HeaviestPlayerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    // The load's own log lines are not part of the measurement's output;
    // where /dev/null cannot be opened they simply stay.
    if (!std::freopen("/dev/null", "w", stderr)) std::fputs("show_bench: the log stays on stderr\n", stdout);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
