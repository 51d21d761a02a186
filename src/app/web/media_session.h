// What the page's title and Media Session say, and which Media Session
// action is which player request: plain C++, built on the desktop as well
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

}  // namespace app::web
