#include "app/core/application.h"

#include <algorithm>

#include "log/log.h"
#include "app/platform/message.h"
#include "app/platform/platform.h"
#include "app/core/screen_saver.h"
#include "app/core/window_proc.h"
#include "archive/archive.h"
#include "graphics/setup.h"
#include "resources/bitmap.h"
#include "resources/track_credits.h"

namespace app {

using logging::Log;

namespace {

// The sound layer's part of what the platform is.
sound::output::HostTraits SoundHostOf(const platform::Traits& traits) {
    return {.threads = traits.threads,
            .handBack = traits.handBack,
            .blockFrames = traits.audioBlockFrames,
            .transport = traits.audioTransport};
}

}  // namespace

Application::Application(sound::SoundSystem::Mode soundMode)
    : sound(soundMode, SoundHostOf(platform::PlatformTraits())), timeGetTime(platform::TimeGetTime), frameLimiter(platform::SystemClock()) {}

Application::~Application() {
    Log("<hr>DestructorInit:");
    show.DeleteAssets();
    ShutdownSound();
    // Everything made on the device is gone by now; the device goes before
    // the adapter object it came from.
    device.reset();
    d3d.reset();
    Log();
}

bool Application::Init(graphics::WindowHandle window) {
    if (!InitD3D(window)) return false;
    // Black from the moment the device exists, so that the loading that
    // follows never shows what lay underneath the window.
    device->Clear(0xFF000000);
    device->Present();
    if (!InitSound()) return false;
    return InitDuzAdar();
}

bool Application::InitD3D(graphics::WindowHandle window) {
    if (!d3d) return false;
    return graphics::InitD3D(*d3d, window, setup.graphics, device);
}

void Application::ReadCaps() {
    if (d3d) caps = d3d->GetDeviceCaps(setup.graphics.deviceType);
}

// The one reader of the disk's password: the check and the loads both get
// it from here.
namespace {
const char* DiskPassword() { return archive::ArchivePassword(); }
}  // namespace

ArchiveCheck Application::CheckArchive() const { return app::CheckArchive(archivePath, DiskPassword()); }

resources::AssetSource& Application::Assets() {
    if (!assets) assets = std::make_unique<resources::AssetSource>(archivePath.c_str(), DiskPassword());
    return *assets;
}

bool Application::InitSound() {
    return sound.InitSound(setup.sound.device, setup.sound.mixRate, setup.sound.flags, Assets());
}

bool Application::InitDuzAdar() { return show.InitDuzAdar(device.get(), Assets()); }

bool Application::StartFirstTrack() { return sound.StartFirstTrack(); }

void Application::SetMasterVolume(uint32_t volume) { sound.SetVolume(int(volume)); }

void Application::ShutdownSound() { sound.ShutdownSound(); }

// Full volume whatever the output held before: the outro leaves it at 0,
// and where the volume belongs to the sound device rather than to this run,
// a disk started after an earlier one would otherwise begin silent.
void Application::BeginShow() {
    SetMasterVolume(kStartVolume);
    Play();
}

void Application::Play() {
    StartPlaying();
    Message msg{};
    const std::function<void()> serviceWhileWaiting = [this] { ServiceMediaControls(); };
    platform::PeekMessage(hWnd, msg, false);
    while (msg.message != MessageType::Quit) {
        // Minimised, the loop sleeps until the window system has news.
        // The desktop's media controls are answered while minimised as well;
        // what they ask for waits for the next frame, like the keys.
        const bool got = input.active ? platform::PeekMessage(hWnd, msg, true)
                                      : platform::GetMessage(hWnd, msg, mediaControls ? serviceWhileWaiting : nullptr);
        if (got) {
            WindowProc(*this, msg);
        } else if (input.active) {
            ServiceMediaControls();
            RenderFrame();
            if (frameObserver) frameObserver(*this);
            frameLimiter.Limit();
        }
        UpdateScreenSaver();
    }
    // Whatever ended the loop, the screen saver is the desktop's again.
    if (screenSaverHeld) platform::HoldScreenSaver(false);
    screenSaverHeld = false;
}

bool Application::MusicPlays() const {
    return sound.tracks()[size_t(sound.currentTrack())].music != 0 && sound.IsPlaying();
}

void Application::UpdateScreenSaver() {
    const bool hold = HoldsScreenSaver(show.CurrentPhase(), MusicPlays(), input.active);
    if (hold == screenSaverHeld) return;
    screenSaverHeld = hold;
    platform::HoldScreenSaver(hold);
}

void Application::StartPlaying() {
    startTimeMs = float(timeGetTime());
    if (!StartFirstTrack()) Log("MainLoop::Play:default");
    if (device) device->Clear(0x00000000);
}

void Application::StartShowWithoutLoop() {
    SetMasterVolume(kStartVolume);
    StartPlaying();
}

void Application::ConnectMediaControls() {
    mediaControls = MediaControls::Connect();
    if (!mediaControls) return;
    mediaControls->SetPositionReader([this] { return PositionNowUs(); });
    mediaControls->SetArtwork(DrawArtwork());
}

// The member is read a second time rather than kept from the show's load:
// the show holds only the texture, and one read of a member is a few
// milliseconds once, at start-up.
std::vector<resources::ArtworkImage> Application::DrawArtwork() {
    const resources::PictureAsset& logo = resources::PictureOf(resources::kArtworkPicture);
    const resources::MemberRead member = Assets().Read(logo.member, resources::kMaxPictureMemberBytes);
    std::vector<uint32_t> pixels;
    if (member.data) pixels = graphics::DecodePicture(member.bytes(), logo.width, logo.height);
    if (!pixels.empty()) return resources::MakeArtwork(pixels, logo.width, logo.height);
    const resources::Bitmap banner = resources::BitmapPixels(resources::kBitmapLauncher);
    return resources::MakeArtwork(banner.pixels, banner.width, banner.height);
}

// Once a frame: the desktop sees what the last frame left, and what it asks
// for goes to the next frame with the keys.
void Application::ServiceMediaControls() {
    if (!mediaControls) return;
    if (const std::optional<MediaState> state = MediaStateNow()) mediaControls->Publish(*state);
    TakeMediaRequests(mediaControls->Service());
}

void Application::TakeMediaRequests(MediaRequests asked) {
    if (asked.raise) platform::RaiseWindow(hWnd);
    asked.raise = false;
    mediaRequests.Merge(asked);
}

std::optional<MediaState> Application::MediaStateNow() const {
    MediaState state;
    state.volume = sound.Volume();
    state.seeks = mediaSeeks;
    // No module at all: nothing plays whatever the playlist does, and its
    // passing over a track every frame is no news.
    const bool anyModule =
        std::any_of(sound.tracks().begin(), sound.tracks().end(), [](const sound::Track& t) { return t.music != 0; });
    if (!anyModule) return state;   // Stopped, no track
    const sound::Track& track = sound.tracks()[size_t(sound.currentTrack())];
    if (!track.music && show.PlayerActive() && sound.playing() && !sound.stopped()) return std::nullopt;
    if (track.music && sound.IsPlaying())
        state.status = PlaybackStatus::Playing;
    else if (!sound.output().IsRunning())
        state.status = PlaybackStatus::Paused;   // Play goes on where Stop left it
    else
        state.status = PlaybackStatus::Stopped;  // the track has ended, or cannot play, and none follows
    state.track = sound.currentTrack();
    const resources::TrackCredits credits = resources::CreditsOf(track.title ? track.title : "");
    state.title = credits.song;
    state.artist = credits.artist;
    sound::output::Position position;
    if (sound.output().GetPosition(track.music, position)) {
        state.lengthUs = int64_t(position.length * kMicrosecondsPerSecond);
        state.positionUs = int64_t(position.seconds * kMicrosecondsPerSecond);
    }
    return state;
}

int64_t Application::PositionNowUs() const {
    sound::output::Position position;
    if (!sound.output().GetPosition(sound.tracks()[size_t(sound.currentTrack())].music, position)) return 0;
    return int64_t(position.seconds * kMicrosecondsPerSecond);
}

// The volume asked for replaces the music volume the Up and Down keys step.
// A move is carried out on the track it was asked of; one to the end of the
// track or past it is Next, as the standard has it.
void Application::TakeMediaMoves() {
    if (mediaRequests.volume) sound.SetVolume(*mediaRequests.volume);
    if (!mediaRequests.seek() || mediaRequests.seekTrack != sound.currentTrack()) return;
    const sound::output::Handle music = sound.tracks()[size_t(sound.currentTrack())].music;
    sound::output::Position now;
    if (!sound.output().GetPosition(music, now)) return;
    const double from = mediaRequests.seekToUs ? double(*mediaRequests.seekToUs) / kMicrosecondsPerSecond : now.seconds;
    const double target = from + double(mediaRequests.seekByUs) / kMicrosecondsPerSecond;
    if (target >= now.length)
        mediaRequests.player.set(size_t(presentation::PlayerRequest::Next));
    else if (sound.SeekCurrent(std::max(0.0, target)))
        ++mediaSeeks;
}

void Application::RenderFrame() {
    switch (DrawFrame()) {
    case presentation::FrameResult::ExitNow: platform::ExitProcess(0);
    case presentation::FrameResult::Quit: platform::PostQuitMessage(0); break;
    case presentation::FrameResult::Continue: break;
    }
}

// The frame sees every key and the button that went down since the last
// frame as down, even when they are up again: the window system may deliver
// a press and its release between two frames (a quick tap, a synthetic
// click, a stalled frame), and a state read once a frame would miss it.
// Held state stays as it was: a key still down is down in every frame.
presentation::FrameResult Application::DrawFrame() {
    std::array<uint8_t, 256> frameKeys = input.keys;
    for (size_t vk = 0; vk < frameKeys.size(); ++vk)
        if (input.pressedKeys.test(vk)) frameKeys[vk] = 1;
    presentation::FrameInput in{frameKeys};
    in.pressed = input.pressedKeys;
    // Like the keys, the desktop's requests count in the player phase only.
    if (show.PlayerActive()) TakeMediaMoves();
    in.requests = mediaRequests.player;
    input.pressedKeys.reset();
    mediaRequests = {};
    in.mouseX = input.mouseX;
    in.mouseY = input.mouseY;
    in.mouseDown = input.mouseDown || input.mouseWentDown;
    input.mouseWentDown = false;
    in.startTimeMs = startTimeMs;
    in.lowQuality = setup.graphics.lowQuality;
    in.device = device.get();
    in.sound = &sound;
    in.clock = &timeGetTime;
    return show.RenderFrame(in);
}

}  // namespace app
