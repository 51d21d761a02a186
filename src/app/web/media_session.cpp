#include "app/web/media_session.h"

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

}  // namespace app::web
