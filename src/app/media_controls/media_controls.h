// The desktop's media controls: the disk publishes itself on the session bus
// as an MPRIS media player ("org.mpris.MediaPlayer2.nimbra"), shows what
// plays (song, artist, length, a live position, the volume) and takes Play,
// Pause, PlayPause, Stop, Next, Previous, Seek, SetPosition, a new Volume and
// Raise. The bus is served from the main loop, a look at what is waiting and
// no more, so a frame never waits for it. The player's state goes in,
// requests come out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "presentation/show.h"
#include "resources/artwork.h"

namespace app {

enum class PlaybackStatus { Playing, Paused, Stopped };

struct MediaState {
    PlaybackStatus status = PlaybackStatus::Stopped;
    int32_t track = -1;         // index in the bank; -1: none
    std::string title;          // the song's title alone
    std::string artist;         // empty: none named
    int64_t lengthUs = 0;       // the track's length, microseconds
    int64_t positionUs = 0;     // where it was at this state (Position reads the live one when it can)
    int32_t volume = 100;       // percent
    uint32_t seeks = 0;         // seeks carried out so far: a new count is told as Seeked
};

// What the desktop asked for since the last look.
struct MediaRequests {
    presentation::PlayerRequests player;
    // A move within track `seekTrack`: to `seekToUs` when set, then by
    // `seekByUs` (Seek's offsets add up).
    std::optional<int64_t> seekToUs;
    int64_t seekByUs = 0;
    int32_t seekTrack = -1;
    std::optional<int32_t> volume;   // percent, 0..100; the last one asked wins
    bool raise = false;

    bool seek() const { return seekToUs.has_value() || seekByUs != 0; }
    bool none() const { return player.none() && !seek() && !volume && !raise; }
    // `later` was asked after these.
    void Merge(const MediaRequests& later);
};

// The percent of the music volume MPRIS's Volume (0.0 to 1.0) stands for:
// rounded, clamped to 0..100; nullopt for a value that is not a number.
std::optional<int32_t> VolumePercentOf(double volume);

// MPRIS counts time in microseconds.
inline constexpr double kMicrosecondsPerSecond = 1e6;

// How far a step forward or back goes where the asker names no distance
// (the browser's seekforward and seekbackward without a seekOffset): 10 s,
// the step playerctl's `position 10+` and desktops' media keys take.
inline constexpr int64_t kSeekStepUs = 10'000'000;

// A move of the shown track by `offsetUs`; nothing without a track.
MediaRequests SeekByRequest(const MediaState& shown, int64_t offsetUs);
// A move of the shown track to `positionUs`; nothing without a track or for a
// place outside it (as MPRIS's SetPosition has it).
MediaRequests SeekToRequest(const MediaState& shown, int64_t positionUs);

inline constexpr const char* kMediaBusName = "org.mpris.MediaPlayer2.nimbra";
inline constexpr const char* kMediaIdentity = "Nimbra DuzAdar";
inline constexpr const char* kMediaDesktopEntry = "nimbra";
inline constexpr const char* kMediaAlbum = "Nimbra DuzAdar";

class MediaControls {
public:
    // Null, after one log line, when there is no session bus to be on.
    static std::unique_ptr<MediaControls> Connect();
    ~MediaControls();
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

    // Answers what the bus has waiting without waiting for more; returns
    // what the desktop asked for meanwhile.
    MediaRequests Service();
    // The player's state now; signals the desktop what changed since the
    // last (PropertiesChanged, and Seeked for a new seek count).
    void Publish(const MediaState& state);
    // Where the current track is now, microseconds, asked whenever the bus
    // reads Position; without one, Position is the last published.
    void SetPositionReader(std::function<int64_t()> read);
    // The disk's artwork (resources::MakeArtwork), shown with every track
    // from now on: on the desktop the largest size written as a PNG under
    // the cache folder and named by mpris:artUrl, in the page every size as
    // the Media Session's artwork. Without it (a refusal is logged once) the
    // tracks are shown without artwork.
    void SetArtwork(std::span<const resources::ArtworkImage> images);

    struct Impl;

private:
    explicit MediaControls(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace app
