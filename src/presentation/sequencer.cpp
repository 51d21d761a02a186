// The screen sequencer: one frame from keys to Present, the phases, and the
// two phases that only fade a picture (the intro and the outro).
#include <algorithm>

#include "graphics/setup.h"
#include "presentation/drawing.h"
#include "presentation/show.h"

namespace presentation {

FrameResult Show::RenderFrame(const FrameInput& in) {
    if (CheckKeys(in) == FrameResult::ExitNow) return FrameResult::ExitNow;
    elapsed_ = float((float((*in.clock)()) - in.startTimeMs) * 0.001);
    if (in.device) in.device->Clear(kOpaqueBlack);
    FrameResult result = FrameResult::Continue;
    switch (phase_) {
    case Phase::Intro: IntroFrame(in); break;
    case Phase::Player: PlayerFrame(in); break;
    case Phase::Outro: result = OutroFrame(in); break;
    case Phase::None: break;
    }
    if (in.device) in.device->Present();
    return result;
}

FrameResult Show::CheckKeys(const FrameInput& in) {
    if (in.keys[kVkX] == 1) return FrameResult::ExitNow;
    if (phase_ == Phase::Player && in.keys[kVkEscape] == 1) StartOutro(in);
    if (phase_ == Phase::Player) TakeRequests(in);
    return FrameResult::Continue;
}

void Show::StartOutro(const FrameInput& in) {
    phase_ = Phase::Outro;
    outroStartMs_ = float((*in.clock)());
    if (in.sound) outroStartVolume_ = float(in.sound->Volume());
}

// Every move goes through the transport exactly like a button's click, so
// the playlist's rules hold whichever way it was asked for.
void Show::TakeRequests(const FrameInput& in) {
    const PlayerRequests requests = in.requests | RequestsOfKeys(in.pressed);
    if (requests.none() || !in.sound) return;
    auto asked = [&](PlayerRequest r) { return requests.test(size_t(r)); };
    const bool playing = in.sound->IsPlaying();
    if (asked(PlayerRequest::Stop) || (playing && (asked(PlayerRequest::Pause) || asked(PlayerRequest::PlayPause))))
        requestedClicks_[sound::kStopButton] = true;
    if (!playing && (asked(PlayerRequest::Play) || asked(PlayerRequest::PlayPause)))
        requestedClicks_[sound::kPlayButton] = true;
    if (asked(PlayerRequest::Previous)) requestedClicks_[sound::kPreviousButton] = true;
    if (asked(PlayerRequest::Next)) requestedClicks_[sound::kNextButton] = true;
    const int steps = int(asked(PlayerRequest::VolumeUp)) - int(asked(PlayerRequest::VolumeDown));
    if (steps != 0) in.sound->SetVolume(std::clamp(in.sound->Volume() + steps * kVolumeStep, 0, 100));
}

// Two logos, each faded in over 5 s, held 5 s and faded out over 5 s (51 a
// second); at 30 s the player takes over with a black frame.
void Show::IntroFrame(const FrameInput& in) {
    const float t = elapsed_;
    graphics::Panel* picture = nullptr;
    float alpha = 0;
    if (t < 5) {
        picture = assets_.Picture(resources::Picture::IntroLogo1);
        alpha = t * 51;
    } else if (t < 10) {
        picture = assets_.Picture(resources::Picture::IntroLogo1);
        alpha = 255;
    } else if (t < 15) {
        picture = assets_.Picture(resources::Picture::IntroLogo1);
        alpha = 255 - (t - 10) * 51;
    } else if (t < 20) {
        picture = assets_.Picture(resources::Picture::IntroLogo2);
        alpha = (t - 15) * 51;
    } else if (t < 25) {
        picture = assets_.Picture(resources::Picture::IntroLogo2);
        alpha = 255;
    } else if (t < 30) {
        picture = assets_.Picture(resources::Picture::IntroLogo2);
        alpha = 255 - (t - 25) * 51;
    } else {
        phase_ = Phase::Player;
        return;
    }
    if (!in.device) return;
    in.device->Clear(kOpaqueBlack);
    graphics::Set2DProjection(*in.device);
    DrawFaded(picture, AlphaOf(alpha));
}

// The credits faded in over 10 s, held 5 s, faded out over 5 s while the
// music's volume falls from where it stood (100 unless the user turned it
// down) to 0; then the quit.
FrameResult Show::OutroFrame(const FrameInput& in) {
    outroElapsed_ = float((float((*in.clock)()) - outroStartMs_) * 0.001);
    const float u = outroElapsed_;
    if (u >= 20) return FrameResult::Quit;
    // The fade-in's step is a double (25.5), the fade-out's a float sum:
    // each is truncated as computed, never rounded through the other type.
    uint32_t alpha = 255;
    if (u < 10)
        alpha = AlphaOf(u * 25.5);
    else if (u >= 15)
        alpha = AlphaOf(255 - (u - 15) * 51);
    if (in.device) {
        graphics::Set2DProjection(*in.device);
        DrawFaded(assets_.Picture(resources::Picture::Credits), alpha);
    }
    // At the volume of 100 this is 100 - (u - 15) * 20, to the last bit.
    if (u >= 15 && in.sound)
        in.sound->SetVolume(Truncate(outroStartVolume_ - (u - 15) * (outroStartVolume_ / 5)));
    return FrameResult::Continue;
}

}  // namespace presentation
