// The one Application: owns the device, the sound bank, every picture and
// font, the setup choices and all presentation state. The window procedure
// is handed it explicitly; the launcher's dialogs are handed only its setup
// choices.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/archive_check.h"
#include "app/core/frame_limiter.h"
#include "app/media_controls/media_controls.h"
#include "app/platform/message.h"
#include "app/dialogs/setup_dialog.h"
#include "graphics/device.h"
#include "graphics/setup.h"
#include "graphics/types.h"
#include "presentation/show.h"
#include "resources/artwork.h"
#include "resources/asset_source.h"
#include "resources/assets.h"
#include "sound/sound_system.h"

namespace app {

// The music's volume when the show begins, in per cent.
inline constexpr uint32_t kStartVolume = 100;

// What the window procedure gathers between two frames; the next frame
// reads it.
struct WindowInput {
    std::array<uint8_t, 256> keys{};
    // Keys pressed since the last frame (auto-repeats not counted), for the
    // player's keys, and held in that frame's `keys` even when released
    // again before it; cleared after every frame.
    std::bitset<256> pressedKeys;
    bool active = false;   // the window is not minimised
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    bool mouseDown = false;
    // The left button went down since the last frame (it may be up again):
    // that frame sees it held, so that a click shorter than a frame counts.
    // Cleared after every frame.
    bool mouseWentDown = false;
};

class Application {
public:
    // Defaults only; no platform call. The recording mixes its sound
    // offline, on the caller's thread, instead of on a device.
    explicit Application(sound::SoundSystem::Mode soundMode = sound::SoundSystem::Mode::Device);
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
    // The show driven from outside, one frame at a time, with no message
    // loop (the recording): BeginShow's volume and Play's start, then
    // DrawFrame once a frame, which says what RenderFrame would have done.
    void StartShowWithoutLoop();
    presentation::FrameResult DrawFrame();
    graphics::Device* GetDevice() const { return device.get(); }

    // The adapter object start-up made; the device is made from it.
    void SetDirect3D(std::unique_ptr<graphics::Direct3D> adapter) { d3d = std::move(adapter); }
    graphics::Direct3D* GetDirect3D() const { return d3d.get(); }
    // Reads the adapter's capabilities for the chosen device type, for the
    // setup dialog to test its graphics modes against.
    void ReadCaps();
    const graphics::Caps& Caps() const { return caps; }

    graphics::WindowHandle Window() const { return hWnd; }
    void SetWindow(graphics::WindowHandle window) { hWnd = window; }
    const WindowInput& Input() const { return input; }
    // A key pressed for the next frame, as the window procedure records a
    // fresh press (the recording's way to end the show).
    void PressKeyForNextFrame(uint8_t virtualKey) { input.pressedKeys.set(virtualKey); }

    // The setup choices, taken whole once the launcher is done (by Init the
    // latest): the device and the sound output are made from them. Until
    // then the Application holds the defaults.
    void TakeChoices(SetupChoices choices) { setup = choices; }
    const SetupChoices& Setup() const { return setup; }

    // Where the archive is read from. The loads (InitSound, InitDuzAdar) take
    // their members from one asset source made from this path and the disk's
    // password at the first of them.
    const std::string& ArchivePath() const { return archivePath; }
    void SetArchivePath(std::string path) { archivePath = std::move(path); }
    // The start-up check of the archive at ArchivePath, with the same password
    // the loads use; its own walk, so that what is wrong is said once.
    ArchiveCheck CheckArchive() const;
    // The clock frames are timed by (milliseconds); tests put their own.
    void SetClock(presentation::Clock clock) { timeGetTime = std::move(clock); }
    float StartTimeMs() const { return startTimeMs; }
    // Called after every drawn frame; lets tests and tools watch the loop.
    void SetFrameObserver(std::function<void(Application&)> observer) { frameObserver = std::move(observer); }

    // Sound: the output, the module bank (tracks, musicFlags), the playlist
    // (currentTrack, playing, stopped) and the bass level (spectrum,
    // spectrumLevel, lastSpectrumTime), under the names the rest of the
    // program knows them by.
    const sound::SoundSystem& GetSound() const { return sound; }
    // Offline sound only (the recording): mixes the frames that follow the
    // last drawn one; see SoundSystem::Render.
    size_t RenderSound(std::span<float> interleaved) { return sound.Render(interleaved); }
    // The show: phases, player screen, buttons and the asset set.
    const presentation::Show& GetShow() const { return show; }

    // The desktop's media controls; none without a session bus.
    void ConnectMediaControls();
    bool HasMediaControls() const { return mediaControls != nullptr; }
    void ServiceMediaControls();
    // Requests from the desktop, for the next frame. Raise is the window's,
    // not the player's: it is done at once, in any phase and while minimised.
    void TakeMediaRequests(MediaRequests asked);
    // What the desktop is shown now; nothing while the playlist passes over
    // tracks whose module did not load (it holds the last state until a
    // track that plays is reached).
    std::optional<MediaState> MediaStateNow() const;
    // Where the current track is, microseconds (0 when it has no module).
    int64_t PositionNowUs() const;
    // Whether the screen saver is held now (see screen_saver.h).
    bool HoldingScreenSaver() const { return screenSaverHeld; }
    // The disk's artwork, drawn from its title logo in the archive (the
    // launcher's banner when that cannot be read): what the media controls
    // show with every track.
    std::vector<resources::ArtworkImage> DrawArtwork();

private:
    // The window procedure fills in the input between frames.
    friend int64_t WindowProc(Application& app, const Message& msg);
    // Tests reach the parts themselves through application_testing.h.
    friend struct ApplicationTesting;

    // A player frame's share of the desktop's requests that the show does
    // not take itself: the volume and moves within the track.
    void TakeMediaMoves();
    bool StartFirstTrack();
    // Play's start: the start time, the first track, a cleared target.
    void StartPlaying();
    void SetMasterVolume(uint32_t volume);
    void ShutdownSound();
    // Once a turn of the main loop: holds the screen saver or lets it go
    // when the rule's answer changed.
    void UpdateScreenSaver();
    // The current track's song is heard, or about to be.
    bool MusicPlays() const;

    // Platform and window.
    graphics::WindowHandle hWnd = nullptr;
    std::unique_ptr<graphics::Direct3D> d3d;
    std::unique_ptr<graphics::Device> device;
    graphics::Caps caps{graphics::DeviceType{}, 0};
    WindowInput input;
    // What the desktop's media controls asked for since the last frame.
    MediaRequests mediaRequests;
    float startTimeMs = 0.0f;

    SetupChoices setup;

    sound::SoundSystem sound;
    presentation::Show show;

    std::unique_ptr<MediaControls> mediaControls;
    // Seeks carried out for the desktop so far.
    uint32_t mediaSeeks = 0;
    // As last told to the window system; the desktop's own until held.
    bool screenSaverHeld = false;

    std::string archivePath = resources::kArchiveName;
    // Made at the first load, kept until the teardown: one open of the
    // archive and one walk of its headers for every load.
    std::unique_ptr<resources::AssetSource> assets;
    resources::AssetSource& Assets();
    presentation::Clock timeGetTime;
    std::function<void(Application&)> frameObserver;
    // Holds this run's frames to the frame rate; its first wait returns at
    // once.
    FrameLimiter frameLimiter;
};

}  // namespace app
