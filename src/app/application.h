// The one Application: owns the device, the sound bank, every picture and
// font, the setup choices and all presentation state. The window procedure
// and the dialogs reach it through theApplication.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "graphics/device.h"
#include "graphics/font.h"
#include "graphics/object.h"
#include "graphics/panel.h"
#include "graphics/types.h"
#include "sound/sound_system.h"

namespace app {

// One of the four panel buttons: inclusive hit box in screen pixels, the
// image drawn while it is held, and the one-frame click flag.
struct Button {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::unique_ptr<graphics::Panel> pressedImage;
    std::unique_ptr<graphics::Panel> spareImage;   // never loaded; deleted if ever set
    bool clicked = false;
};

class Application : public graphics::Object {
public:
    Application();          // defaults only; no platform call
    ~Application() override;   // the teardown

    bool Init(graphics::WindowHandle window);
    bool InitD3D(graphics::WindowHandle window);
    bool InitSound();
    bool InitDuzAdar();
    void Play();
    void RenderFrame();
    void CheckKeys();
    void Set2DProjection();
    graphics::Device* GetDevice() const { return device.get(); }

    // Platform and window.
    graphics::WindowHandle hWnd = nullptr;
    std::unique_ptr<graphics::Direct3D> d3d;
    std::unique_ptr<graphics::Device> device;
    graphics::Caps caps{graphics::DeviceType{}, 0};
    std::array<uint8_t, 256> keys{};
    bool active = false;
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    bool mouseDown = false;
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

    // Screen sequencer.
    bool introActive = true;
    bool playerActive = false;
    bool outroActive = false;
    float elapsed = 0.0f;
    float outroStartMs = 0.0f;
    float outroElapsed = 0.0f;

    // Panel buttons: stop, play, previous, next.
    std::array<Button, 4> buttons;
    float lastClickTime = 0.0f;

    // Player screen motion.
    int32_t slideState = 1;
    float slideX = -1030.0f;
    float slideY = -770.0f;
    float lastSlideTime = 80.0f;
    bool stripsMovingLeft = true;
    float strip1X = 700.0f;
    float strip2X = 1520.0f;

    // Asset set.
    std::unique_ptr<graphics::Panel> introLogo1, introLogo2, creditsPicture, panelPicture, bandPicture;
    std::unique_ptr<graphics::Panel> strip1, strip2, slide1, slide2, slide3, cursorImage;
    std::unique_ptr<graphics::Font> smallFont, titleFont, captionFont;

    // Where the screen sequencer's phase step plugs in (intro, player, outro):
    // called once per frame between the clear and Present.
    std::function<void(Application&)> runPhase;

private:
    bool StartFirstTrack();
    void SetMasterVolume(uint32_t volume);
    void ShutdownSound();
    void DeleteAssets();

    friend int RunProgram();
};

// The process-wide pointer through which the window procedure reaches the object.
extern Application* theApplication;

}  // namespace app
