/*
 * Translates both ways between the player's state and the browser's Media Session. Outward, a
 * MediaState becomes a title and a position in seconds, and a status becomes a word. Inward, an
 * action name is first looked up as a plain player request and otherwise tried as a seek, whose
 * seconds become checked microseconds before they reach the seek functions. Nothing is kept
 * between calls.
 */
#include "app/web/media_session.h"

#include <algorithm>
#include <cmath>

namespace app::web {

std::string PageTitle(const MediaState& state) {
    if (state.track < 0 || state.title.empty()) return kMediaIdentity;
    return state.title + " \u2014 " + kMediaIdentity;
}

const char* PlaybackStateName(PlaybackStatus status) {
    switch (status) {
    case PlaybackStatus::Playing: return "playing";
    case PlaybackStatus::Paused: return "paused";
    case PlaybackStatus::Stopped: break;
    }
    return "none";
}

std::optional<presentation::PlayerRequest> RequestOfAction(std::string_view action) {
    using presentation::PlayerRequest;
    struct Pair {
        std::string_view action;
        PlayerRequest request;
    };
    static constexpr Pair kActions[] = {
        {"play", PlayerRequest::Play},       {"pause", PlayerRequest::Pause},
        {"stop", PlayerRequest::Stop},       {"nexttrack", PlayerRequest::Next},
        {"previoustrack", PlayerRequest::Previous},
    };
    for (const Pair& p : kActions)
        if (p.action == action) return p.request;
    return std::nullopt;
}

namespace {

// Seconds from the page as microseconds; none for what is not a number or
// lies beyond what a track can be (a day's worth of microseconds is far
// inside int64).
constexpr double kLongestSeconds = 24.0 * 3600.0;
std::optional<int64_t> MicrosecondsOf(double seconds) {
    // Both tests must precede llround, whose result is unspecified for NaN or a value out of
    // range. Negative seconds within the bound pass.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLongestSeconds) return std::nullopt;
    return int64_t(std::llround(seconds * kMicrosecondsPerSecond));
}

// A step's distance: the offset the page named, or the disk's own step.
int64_t StepOf(double seconds) {
    const std::optional<int64_t> us = MicrosecondsOf(seconds);
    // Zero, negative and unusable offsets take the default step, as does 0.0000001 s, which rounds
    // to 0 microseconds.
    return us && *us > 0 ? *us : kSeekStepUs;
}

}  // namespace

MediaRequests RequestsOfAction(std::string_view action, double seconds, const MediaState& shown) {
    MediaRequests asked;
    if (const std::optional<presentation::PlayerRequest> request = RequestOfAction(action)) {
        asked.player.set(size_t(*request));
    } else if (action == "seekto") {
        // An unusable time leaves the request empty instead of moving the track somewhere.
        if (const std::optional<int64_t> to = MicrosecondsOf(seconds)) asked = SeekToRequest(shown, *to);
    } else if (action == "seekforward") {
        asked = SeekByRequest(shown, StepOf(seconds));
    } else if (action == "seekbackward") {
        asked = SeekByRequest(shown, -StepOf(seconds));
    }
    return asked;
}

std::optional<PositionState> PositionStateOf(const MediaState& shown) {
    if (shown.track < 0 || shown.lengthUs <= 0) return std::nullopt;
    PositionState state;
    state.duration = double(shown.lengthUs) / kMicrosecondsPerSecond;
    // The length is above zero here, so clamp's bounds are in order; 181 s into a 180 s track
    // gives 180.
    state.position = std::clamp(double(shown.positionUs) / kMicrosecondsPerSecond, 0.0, state.duration);
    return state;
}

}  // namespace app::web
