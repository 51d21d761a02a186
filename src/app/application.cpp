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

void Application::Set2DProjection() {
    if (device) graphics::Set2DProjection(*device);
}

void Application::Play() {
    startTimeMs = float(timeGetTime());
    if (!StartFirstTrack()) Log("MainLoop::Play:default");
    if (device) device->Clear(0x00000000);
    Message msg{};
    platform::PeekMessage(msg, false);
    while (msg.message != MessageType::Quit) {
        // Minimised, the loop sleeps until the window system has news.
        const bool got = active ? platform::PeekMessage(msg, true) : platform::GetMessage(msg);
        if (got) {
            WindowProc(*this, msg);
        } else if (active) {
            RenderFrame();
            if (frameObserver) frameObserver(*this);
            LimitFrameRate();
        }
    }
}

void Application::RenderFrame() {
    presentation::FrameInput in{keys};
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
