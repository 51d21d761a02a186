// What the media controls of the desktop (MPRIS) and of the browser (Media
// Session) share: the volume's percent, the moves within a track and the
// merging of requests.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/media_controls/media_controls.h"

namespace app {

namespace {

// Offsets from the bus may be anything an int64 holds.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

std::optional<int32_t> VolumePercentOf(double volume) {
    if (std::isnan(volume)) return std::nullopt;
    return int32_t(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0));
}

MediaRequests SeekByRequest(const MediaState& shown, int64_t offsetUs) {
    MediaRequests move;
    if (shown.track < 0) return move;
    move.seekTrack = shown.track;
    move.seekByUs = offsetUs;
    return move;
}

MediaRequests SeekToRequest(const MediaState& shown, int64_t positionUs) {
    MediaRequests move;
    if (shown.track < 0 || positionUs < 0 || positionUs > shown.lengthUs) return move;
    move.seekTrack = shown.track;
    move.seekToUs = positionUs;
    return move;
}

void MediaRequests::Merge(const MediaRequests& later) {
    player |= later.player;
    if (later.seek()) {
        // A new target, or a move on another track, replaces what was asked;
        // offsets on the same track add up.
        if (later.seekToUs || later.seekTrack != seekTrack || !seek()) {
            seekToUs = later.seekToUs;
            seekByUs = later.seekByUs;
        } else {
            seekByUs = SaturatingAdd(seekByUs, later.seekByUs);
        }
        seekTrack = later.seekTrack;
    }
    if (later.volume) volume = later.volume;
    raise = raise || later.raise;
}

}  // namespace app
