#include "app/application.h"

#include "app/frame_limiter.h"
#include "log/log.h"
#include "app/message.h"
#include "app/platform.h"
#include "app/window_proc.h"
#include "archive/archive.h"
#include "graphics/setup.h"

namespace app {

using logging::Log;

Application::Application() : timeGetTime(platform::TimeGetTime) {}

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
    graphics::DeviceChoices choices;
    choices.lowQuality = lowQuality;
    choices.culling = culling;
    choices.deviceType = deviceType;
    choices.vertexProcessing = vertexProcessing;
    return graphics::InitD3D(*d3d, window, choices, device);
}

bool Application::InitSound() {
    return sound.InitSound(soundDevice, mixRate, soundFlags, archivePath.c_str(), archive::ArchivePassword());
}

bool Application::InitDuzAdar() { return show.InitDuzAdar(device.get(), archivePath.c_str()); }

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

void Application::Set2DProjection() {
    if (device) graphics::Set2DProjection(*device);
}

void Application::Play() {
    startTimeMs = float(timeGetTime());
    if (!StartFirstTrack()) Log("MainLoop::Play:default");
    if (device) device->Clear(0x00000000);
    Message msg{};
    const std::function<void()> serviceWhileWaiting = [this] { ServiceMediaControls(); };
    platform::PeekMessage(msg, false);
    while (msg.message != MessageType::Quit) {
        // Minimised, the loop sleeps until the window system has news.
        // The desktop's media controls are answered while minimised as well;
        // what they ask for waits for the next frame, like the keys.
        const bool got = active ? platform::PeekMessage(msg, true)
                                : platform::GetMessage(msg, mediaControls ? serviceWhileWaiting : nullptr);
        if (got) {
            WindowProc(*this, msg);
        } else if (active) {
            ServiceMediaControls();
            RenderFrame();
            if (frameObserver) frameObserver(*this);
            LimitFrameRate();
        }
    }
}

// Once a frame: the desktop sees what the last frame left, and what it asks
// for goes to the next frame with the keys.
void Application::ServiceMediaControls() {
    if (!mediaControls) return;
    mediaControls->Publish(MediaStateNow());
    mediaRequests |= mediaControls->Service();
}

MediaState Application::MediaStateNow() const {
    MediaState state;
    const sound::Track& track = sound.tracks[size_t(sound.currentTrack)];
    if (sound.IsPlaying())
        state.status = PlaybackStatus::Playing;
    else if (!sound.output().IsRunning())
        state.status = PlaybackStatus::Paused;   // Play goes on where Stop left it
    else
        state.status = PlaybackStatus::Stopped;  // the track has ended and none follows
    state.track = sound.currentTrack;
    state.title = track.title ? track.title : "";
    sound::output::Position position;
    if (sound.output().GetPosition(track.music, position)) {
        state.lengthUs = int64_t(position.length * 1e6);
        state.positionUs = int64_t(position.seconds * 1e6);
    }
    state.volume = sound.Volume();
    return state;
}

void Application::RenderFrame() {
    presentation::FrameInput in{keys};
    in.pressed = pressedKeys;
    in.requests = mediaRequests;
    pressedKeys.reset();
    mediaRequests.reset();
    in.mouseX = mouseX;
    in.mouseY = mouseY;
    in.mouseDown = mouseDown;
    in.startTimeMs = startTimeMs;
    in.lowQuality = lowQuality;
    in.device = device.get();
    in.sound = &sound;
    in.clock = &timeGetTime;
    switch (show.RenderFrame(in)) {
    case presentation::FrameResult::ExitNow: platform::ExitProcess(0);
    case presentation::FrameResult::Quit: platform::PostQuitMessage(0); break;
    case presentation::FrameResult::Continue: break;
    }
}

}  // namespace app
