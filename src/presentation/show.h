// The show: everything the user sees between start-up and the end. It owns
// the asset set and the state of the three phases (intro, player, outro),
// the player screen's motions and the four panel buttons. One Show lives in
// the Application; once a frame the main loop hands it what it reads from
// outside (keys, mouse, clocks, the device and the sound system) and it
// draws one frame.
//
// Where each part lives:
//   asset_set.cpp      the pictures and fonts, made and deleted in order
//   keys.cpp           the keys and what the player makes of them
//   sequencer.cpp      one frame, the phases, the intro and the outro
//   player_screen.cpp  the player: title, captions, band, strips, slides
//   buttons.cpp        the panel buttons' hit boxes and clicks
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <span>

#include "graphics/device.h"
#include "presentation/asset_set.h"
#include "presentation/keys.h"
#include "resources/assets.h"
#include "sound/sound_system.h"

namespace presentation {

// One of the four panel buttons: inclusive hit box in screen pixels and the
// one-frame click flag. Its pressed image is in the asset set.
struct Button {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool clicked = false;
};

// Milliseconds of the system clock the presentation times itself by.
using Clock = std::function<uint32_t()>;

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

// The phase the show is in. It runs Intro → Player → Outro and never goes
// back; None (reached only when set from outside) draws nothing, and the
// frame is then only cleared and presented.
enum class Phase : uint8_t { None, Intro, Player, Outro };

// Which slide the slideshow shows next: slides 1 and 3 glide across, slide 2
// down; after the third it starts again with the first.
enum class SlideState : uint8_t { Slide1Across = 1, Slide2Down = 2, Slide3Across = 3 };

// The player screen's moving parts, carried from one frame to the next.
struct PlayerMotions {
    SlideState slideState = SlideState::Slide1Across;
    float slideX = -1030.0f;
    float slideY = -770.0f;
    float lastSlideTime = 80.0f;   // seconds; the first slide waits until 120
    bool stripsMovingLeft = true;
    float strip1X = 700.0f;
    float strip2X = 1520.0f;
};

class Show {
public:
    Show();
    ~Show();
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    // Creates the fifteen pictures and three fonts in their fixed order,
    // each picture fully loaded from `assets` before the next is made.
    // Nothing here stops start-up: always true.
    bool InitDuzAdar(graphics::Device* device, resources::AssetSource& assets);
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

    // What the app, the log and tests read. The three flags are the phase
    // seen one at a time.
    Phase CurrentPhase() const { return phase_; }
    bool IntroActive() const { return phase_ == Phase::Intro; }
    bool PlayerActive() const { return phase_ == Phase::Player; }
    bool OutroActive() const { return phase_ == Phase::Outro; }
    float Elapsed() const { return elapsed_; }   // seconds since the main loop began, as of this frame
    float OutroStartMs() const { return outroStartMs_; }
    float OutroElapsed() const { return outroElapsed_; }
    float LastClickTime() const { return lastClickTime_; }
    const std::array<Button, 4>& Buttons() const { return buttons_; }   // stop, play, previous, next
    const PlayerMotions& Motions() const { return motions_; }
    const AssetSet& Assets() const { return assets_; }

    // For tests, and for whoever starts the show part-way: the phase (an
    // outro then counts from `outroStartMs`), the frame's clock, a button's
    // click for the next player frame, the motions and the pictures.
    void SetPhase(Phase phase, float outroStartMs = 0.0f);
    void SetElapsed(float seconds) { elapsed_ = seconds; }
    void SetClicked(size_t button, bool clicked) { buttons_.at(button).clicked = clicked; }
    PlayerMotions& Motions() { return motions_; }
    AssetSet& Assets() { return assets_; }

private:
    void StartOutro(const FrameInput& in);
    void MoveStrips();

    // Sequencer.
    Phase phase_ = Phase::Intro;
    float elapsed_ = 0.0f;
    float outroStartMs_ = 0.0f;
    float outroElapsed_ = 0.0f;
    float outroStartVolume_ = 100.0f;   // the music volume the outro ramps down from

    // Transport moves asked for by keys or the desktop, taken by the next
    // UpdateTransport together with the buttons' clicks.
    sound::TransportClicks requestedClicks_{};

    std::array<Button, 4> buttons_;
    float lastClickTime_ = 0.0f;   // shared by the four buttons

    // Player screen.
    const char* titleShown_ = nullptr;   // the title drawn last, logged on change
    PlayerMotions motions_;

    AssetSet assets_;
};

}  // namespace presentation
