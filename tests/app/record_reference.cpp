// The show's frames as the live main loop's frame function draws them, for
// the recording's end-to-end test to hold a video file against.
//
// An Application starts as the disk does, on SDL's dummy video driver with a
// hidden window of the desktop's size (as the full-screen show has), the
// sound mixed offline at 48 kHz in the cave. Frame n is drawn by
// RenderFrame at n/30 s on the show's clock, and its 1600 sample frames are
// mixed after it. Escape is pressed in the frame after song SONGS+1 is seen
// to start, as a viewer would press it.
//
// usage: record_reference ARCHIVE SONGS OUTDIR FRAME...
// Writes OUTDIR/FRAME.bgra for each FRAME asked for (640x480 pixels, bytes
// B, G, R, 255: ffmpeg's bgr0 with the fourth byte set), OUTDIR/frames,
// the number of frames up to the outro's last, and OUTDIR/sound.f32, the
// mix of those frames as the mixer gives it (interleaved stereo, 32-bit
// floats in the machine's byte order). Exit code 0, or 1.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/application.h"
#include "app/core/application_testing.h"
#include "log/log.h"
#include "presentation/keys.h"
#include "support/headless.h"

namespace {

void Quiet(const char*) {}

constexpr int kRate = 48000;
constexpr int kFramesPerSecond = 30;
constexpr double kOutroSeconds = 20.0;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: record_reference ARCHIVE SONGS OUTDIR FRAME...\n", stderr);
        return 1;
    }
    const std::string archive = argv[1];
    const int songs = std::atoi(argv[2]);
    const std::string outDir = argv[3];
    std::set<long> wanted;
    for (int i = 4; i < argc; ++i) wanted.insert(std::atol(argv[i]));

    logging::SetSink(Quiet);
    testsupport::UseHeadlessVideo();
    auto application = std::make_unique<app::Application>(sound::SoundSystem::Mode::Offline);
    application->SetDirect3D(graphics::Direct3D::Create());
    testsupport::HiddenWindow window;
    if (!application->GetDirect3D() || !window.Handle()) return std::fputs("no video\n", stderr), 1;
    application->SetArchivePath(archive);
    application->SetWindow(window.Handle());
    app::SetupChoices choices;
    choices.sound.mixRate = kRate;
    choices.sound.flags = sound::kSoundFlagReverb;
    application->TakeChoices(choices);
    if (!application->Init(window.Handle())) return std::fputs("no start-up\n", stderr), 1;

    long frame = 0;
    application->SetClock([&frame] { return uint32_t(std::llround(double(frame) * 1000.0 / kFramesPerSecond)); });
    application->StartShowWithoutLoop();
    sound::SoundSystem& sound = app::ApplicationTesting::Sound(*application);
    const presentation::Show& show = app::ApplicationTesting::Show(*application);

    std::vector<uint32_t> pixels(640 * 480);
    std::vector<float> mix(2 * kRate / kFramesPerSecond);
    std::ofstream soundFile(outDir + "/sound.f32", std::ios::binary);
    int started = 0, lastTrack = -1;
    bool pressEscape = false;
    for (;; ++frame) {
        if (pressEscape) app::ApplicationTesting::Input(*application).pressedKeys.set(presentation::kVkEscape);
        application->RenderFrame();
        if (show.OutroActive() && show.OutroElapsed() >= kOutroSeconds) break;   // the quit frame
        if (wanted.count(frame)) {
            if (!application->GetDevice()->ReadPixels(pixels)) return std::fputs("no pixels\n", stderr), 1;
            std::ofstream out(outDir + "/" + std::to_string(frame) + ".bgra", std::ios::binary);
            out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 4));
            if (!out) return std::fputs("cannot write\n", stderr), 1;
        }
        sound.Render(mix);
        soundFile.write(reinterpret_cast<const char*>(mix.data()), std::streamsize(mix.size() * sizeof(float)));
        const int track = sound.currentTrack();
        if (track != lastTrack && sound.tracks()[size_t(track)].music) ++started;
        lastTrack = track;
        pressEscape = !show.OutroActive() && show.PlayerActive() && started > songs;
    }
    if (!soundFile.flush()) return std::fputs("cannot write the sound\n", stderr), 1;
    std::ofstream(outDir + "/frames") << frame << "\n";
    application.reset();
    return 0;
}
