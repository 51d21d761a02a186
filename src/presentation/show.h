// The show: everything the user sees between start-up and the end. It owns
// the pictures and fonts of the asset set and the state of the three phases
// (intro, player, outro), the player screen's motions and the four panel
// buttons. One Show lives in the Application; once a frame the main loop
// hands it what it reads from outside (keys, mouse, clocks, the device and
// the sound system) and it draws one frame.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "graphics/device.h"
#include "graphics/font.h"
#include "graphics/panel.h"
#include "resources/assets.h"
#include "sound/sound_system.h"

namespace presentation {

// One of the four panel buttons: inclusive hit box in screen pixels, the
// image drawn while it is held, and the one-frame click flag.
struct Button {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::unique_ptr<graphics::Panel> pressedImage;
    std::unique_ptr<graphics::Panel> spareImage;   // never loaded; deleted if ever set
    bool clicked = false;
};

// Milliseconds of the system clock the presentation times itself by.
using Clock = std::function<uint32_t()>;

// What the keyboard and the desktop's media controls may ask of the player.
// PlayPause stops what plays and plays what does not; Play and Pause act
// only when they change something; Stop is the stop button's move.
enum class PlayerRequest : uint8_t { PlayPause, Play, Pause, Stop, Next, Previous, VolumeUp, VolumeDown, Count };
using PlayerRequests = std::bitset<size_t(PlayerRequest::Count)>;

inline constexpr int kVolumeStep = 10;

// What one frame reads from the world outside the show.
struct FrameInput {
    std::span<const uint8_t, 256> keys;   // 1 while the key with that virtual-key code is down
    std::bitset<256> pressed{};           // keys pressed (not auto-repeated) since the previous frame
    PlayerRequests requests{};            // asked for by the desktop since the previous frame
    int32_t mouseX = 0, mouseY = 0;       // pointer in screen pixels
    bool mouseDown = false;               // left button held
    float startTimeMs = 0;                // clock value at which the main loop began
    bool lowQuality = false;              // the setup dialog's "eXtreme Low Quality"
    graphics::Device* device = nullptr;
    sound::SoundSystem* sound = nullptr;
    const Clock* clock = nullptr;
};

// How a frame asks the main loop to go on.
enum class FrameResult {
    Continue,
    Quit,      // the outro has ended: post the quit message (normal end, teardown)
    ExitNow,   // the X key: end the process at once, no teardown
};

inline constexpr uint8_t kVkEscape = 0x1B;
inline constexpr uint8_t kVkX = 0x58;
// The player's own keys.
inline constexpr uint8_t kVkSpace = 0x20;
inline constexpr uint8_t kVkLeft = 0x25;
inline constexpr uint8_t kVkUp = 0x26;
inline constexpr uint8_t kVkRight = 0x27;
inline constexpr uint8_t kVkDown = 0x28;
inline constexpr uint8_t kVkN = 0x4E;
inline constexpr uint8_t kVkP = 0x50;
inline constexpr uint8_t kVkMediaNext = 0xB0;
inline constexpr uint8_t kVkMediaPrevious = 0xB1;
inline constexpr uint8_t kVkMediaStop = 0xB2;
inline constexpr uint8_t kVkMediaPlayPause = 0xB3;

// The requests the keys pressed stand for.
PlayerRequests RequestsOfKeys(const std::bitset<256>& pressed);

class Show {
public:
    Show();
    ~Show();
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    // Creates the fifteen pictures and three fonts in their fixed order,
    // each picture fully loaded from `archivePath` before the next is made.
    // Nothing here stops start-up: always true.
    bool InitDuzAdar(graphics::Device* device, const char* archivePath = resources::kArchiveName);
    // Deletes every picture and font in the teardown's order.
    void DeleteAssets();

    // One frame: keys, clock, clear, one phase, Present.
    FrameResult RenderFrame(const FrameInput& in);

    // The steps of a frame, public so that each can be driven on its own.
    FrameResult CheckKeys(const FrameInput& in);
    // Player phase only: turns the frame's requests into transport moves for
    // this frame's UpdateTransport and volume steps.
    void TakeRequests(const FrameInput& in);
    void IntroFrame(const FrameInput& in);
    FrameResult OutroFrame(const FrameInput& in);
    void PlayerFrame(const FrameInput& in);
    void DrawPlayerScreen(const FrameInput& in);
    void UpdateSlideshow(const FrameInput& in);
    void UpdateButtons(const FrameInput& in);

    // The caption line shown at `t` seconds, or null when none is.
    static const char* CaptionAt(float t);

    // Screen sequencer.
    bool introActive = true;
    bool playerActive = false;
    bool outroActive = false;
    float elapsed = 0.0f;
    float outroStartMs = 0.0f;
    float outroElapsed = 0.0f;
    float outroStartVolume = 100.0f;   // the music volume the outro ramps down from

    // Transport moves asked for by keys or the desktop, taken by the next
    // UpdateTransport together with the buttons' clicks.
    sound::TransportClicks requestedClicks{};

    // Panel buttons: stop, play, previous, next.
    std::array<Button, 4> buttons;
    float lastClickTime = 0.0f;

    // Player screen.
    const char* titleShown = nullptr;   // the title drawn last, logged on change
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

private:
    std::unique_ptr<graphics::Panel>& PictureField(size_t index);
    std::unique_ptr<graphics::Font>& FontField(size_t index);
    void MoveStrips();
};

}  // namespace presentation
