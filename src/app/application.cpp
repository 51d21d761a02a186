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

Application* theApplication = nullptr;

namespace {
struct HitBox {
    int32_t left, top, right, bottom;
};
constexpr HitBox kButtonBoxes[4] = {
    {361, 40, 405, 77},    // stop
    {293, 37, 345, 84},    // play
    {226, 59, 286, 113},   // previous
    {162, 98, 230, 167},   // next
};
}  // namespace

Application::Application() {
    for (size_t i = 0; i < buttons.size(); ++i) {
        buttons[i].left = kButtonBoxes[i].left;
        buttons[i].top = kButtonBoxes[i].top;
        buttons[i].right = kButtonBoxes[i].right;
        buttons[i].bottom = kButtonBoxes[i].bottom;
    }
}

Application::~Application() {
    Log("<hr>DestructorInit:");
    DeleteAssets();
    ShutdownSound();
    // Everything made on the device is gone by now; the device goes before
    // the adapter object it came from.
    device.reset();
    d3d.reset();
    Log();
}

void Application::DeleteAssets() {
    creditsPicture.reset();
    introLogo1.reset();
    introLogo2.reset();
    panelPicture.reset();
    slide1.reset();
    slide2.reset();
    slide3.reset();
    strip1.reset();
    strip2.reset();
    bandPicture.reset();
    for (Button& b : buttons) {
        b.pressedImage.reset();
        b.spareImage.reset();
    }
    smallFont.reset();
    captionFont.reset();
    titleFont.reset();
    cursorImage.reset();
}

bool Application::Init(graphics::WindowHandle window) {
    if (!InitD3D(window)) return false;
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
    return sound.InitSound(soundDevice, mixRate, soundFlags, "nb.dat", archive::ArchivePassword());
}

bool Application::InitDuzAdar() {
    // The asset set (pictures and fonts) is loaded by the presentation, wired in separately.
    return true;
}

bool Application::StartFirstTrack() { return sound.StartFirstTrack(); }

void Application::SetMasterVolume(uint32_t volume) { sound.SetVolume(int(volume)); }

void Application::ShutdownSound() { sound.ShutdownSound(); }

void Application::Set2DProjection() {
    if (device) graphics::Set2DProjection(*device);
}

void Application::Play() {
    startTimeMs = float(platform::TimeGetTime());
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
            LimitFrameRate();
        }
    }
}

void Application::CheckKeys() {
    if (keys[kVkX] == 1) platform::ExitProcess(0);
    if (playerActive && keys[kVkEscape] == 1) {
        introActive = false;
        playerActive = false;
        outroActive = true;
        outroStartMs = float(platform::TimeGetTime());
    }
}

void Application::RenderFrame() {
    CheckKeys();
    elapsed = float((float(platform::TimeGetTime()) - startTimeMs) * 0.001);
    if (device) device->Clear(0xFF000000);
    if (runPhase) runPhase(*this);
    if (device) device->Present();
}

}  // namespace app
