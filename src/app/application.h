// The one Application: owns the device, the sound bank, every picture and
// font, the setup choices and all presentation state. The window procedure
// and the dialogs are handed it explicitly.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/media_controls.h"
#include "graphics/device.h"
#include "graphics/types.h"
#include "presentation/show.h"
#include "sound/sound_system.h"

namespace app {

struct Options;

// The music's volume when the show begins, in per cent.
inline constexpr uint32_t kStartVolume = 100;

class Application {
public:
    Application();          // defaults only; no platform call
    ~Application();   // the teardown

    bool Init(graphics::WindowHandle window);
    bool InitD3D(graphics::WindowHandle window);
    bool InitSound();
    bool InitDuzAdar();
    void Play();
    // The show from the end of start-up: the volume set to full, then the
    // main loop.
    void BeginShow();
    void RenderFrame();
    void Set2DProjection();
    graphics::Device* GetDevice() const { return device.get(); }

    // Platform and window.
    graphics::WindowHandle hWnd = nullptr;
    std::unique_ptr<graphics::Direct3D> d3d;
    std::unique_ptr<graphics::Device> device;
    graphics::Caps caps{graphics::DeviceType{}, 0};
    std::array<uint8_t, 256> keys{};
    // Keys pressed since the last frame (auto-repeats not counted), for the
    // player's keys, and held in that frame's `keys` even when released
    // again before it; cleared after every frame.
    std::bitset<256> pressedKeys;
    // What the desktop's media controls asked for since the last frame.
    MediaRequests mediaRequests;
    bool active = false;
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    bool mouseDown = false;
    // The left button went down since the last frame (it may be up again):
    // that frame sees it held, so that a click shorter than a frame counts.
    // Cleared after every frame.
    bool mouseWentDown = false;
    float startTimeMs = 0.0f;

    // Setup choices.
    int32_t soundDevice = 0;
    int32_t mixRate = 44100;
    uint32_t soundFlags = 0;
    graphics::DeviceType deviceType = graphics::DeviceType::Hal;
    uint32_t vertexProcessing = graphics::kCreateSoftwareVertexProcessing;
    bool lowQuality = false;
    bool culling = true;

    // Sound: the output, the module bank (tracks, musicFlags), the playlist
    // (currentTrack, playing, stopped) and the bass level (spectrum,
    // spectrumLevel, lastSpectrumTime), under the names the rest of the
    // program knows them by.
    sound::SoundSystem sound;

    // The show: phases, player screen, buttons and the asset set.
    presentation::Show show;

    // The desktop's media controls; null without a session bus.
    std::unique_ptr<MediaControls> mediaControls;
    void ConnectMediaControls();
    void ServiceMediaControls();
    // What the desktop is shown now; nothing while the playlist passes over
    // tracks whose module did not load (it holds the last state until a
    // track that plays is reached).
    std::optional<MediaState> MediaStateNow() const;
    // Where the current track is, microseconds (0 when it has no module).
    int64_t PositionNowUs() const;
    // Seeks carried out for the desktop so far.
    uint32_t mediaSeeks = 0;

    // Where the archive is read from.
    std::string archivePath = "nb.dat";
    // The clock frames are timed by (milliseconds); tests put their own.
    presentation::Clock timeGetTime;

    // Called after every drawn frame; lets tests and tools watch the loop.
    std::function<void(Application&)> frameObserver;

private:
    // A player frame's share of the desktop's requests that the show does
    // not take itself: the volume and moves within the track.
    void TakeMediaMoves();
    bool StartFirstTrack();
    void SetMasterVolume(uint32_t volume);
    void ShutdownSound();

    friend int RunProgram(const Options&);
};

}  // namespace app
