// A track's song title and artist, read out of the title the player screen
// draws ("'Lantern Rain'  by Orrin"), so that the bank's table stays the one
// home of both. The desktop's media controls show them apart.
#pragma once

#include <string_view>

#include "resources/assets.h"

namespace resources {

struct TrackCredits {
    std::string_view song;     // the quoted title, without quotes or the spaces inside them
    std::string_view artist;   // after " by "; empty when the text names none
};

namespace detail {
constexpr std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}
}  // namespace detail

// "'SONG'  by ARTIST" gives SONG and ARTIST; any other text is a song title
// alone (trimmed), with no artist.
constexpr TrackCredits CreditsOf(std::string_view shown) {
    constexpr std::string_view kBy = " by ";
    const std::string_view whole = detail::TrimSpaces(shown);
    const size_t by = whole.rfind(kBy);
    if (by == std::string_view::npos || whole.empty() || whole.front() != '\'') return {whole, {}};
    const std::string_view quoted = detail::TrimSpaces(whole.substr(0, by));
    const std::string_view artist = detail::TrimSpaces(whole.substr(by + kBy.size()));
    if (quoted.size() < 2 || quoted.back() != '\'' || artist.empty()) return {whole, {}};
    return {detail::TrimSpaces(quoted.substr(1, quoted.size() - 2)), artist};
}

// Every track of the bank names its song and its artist.
static_assert([] {
    for (const TrackAsset& t : kTracks) {
        const TrackCredits c = CreditsOf(t.title);
        if (c.song.empty() || c.artist.empty() || c.song.find('\'') != std::string_view::npos) return false;
    }
    return true;
}());

}  // namespace resources
