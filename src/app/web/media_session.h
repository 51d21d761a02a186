// What the page's title and Media Session say, and which Media Session
// action is which player request, and the position state: plain C++, built on the desktop as well
// for its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/media_controls/media_controls.h"
#include "presentation/keys.h"

namespace app::web {

// document.title while `state` is shown: "<song> — Nimbra DuzAdar", or the
// disk's name alone without a track.
std::string PageTitle(const MediaState& state);
// navigator.mediaSession.playbackState for a status.
const char* PlaybackStateName(PlaybackStatus status);
// The player request of a Media Session action ("play", "pause", "stop",
// "nexttrack", "previoustrack"); none for any other.
std::optional<presentation::PlayerRequest> RequestOfAction(std::string_view action);
// What a Media Session action asks of the player while `shown` is shown:
// the player requests above, and the moves within the track, taken through
// the same moves as MPRIS's Seek and SetPosition: "seekto" to `seconds`,
// "seekforward" and "seekbackward" by `seconds` (the action's seekOffset),
// or by kSeekStepUs when it names no offset (not a positive number).
MediaRequests RequestsOfAction(std::string_view action, double seconds, const MediaState& shown);

// The Media Session's position state for `shown`: the track's length and
// where it is, in seconds, the place held within the length as the browser
// requires; none (the state cleared) without a track of known length.
struct PositionState {
    double duration = 0.0;
    double position = 0.0;
};
std::optional<PositionState> PositionStateOf(const MediaState& shown);

}  // namespace app::web
