// The desktop's media controls: the disk publishes itself on the session bus
// as an MPRIS media player ("org.mpris.MediaPlayer2.nimbra"), shows what
// plays and takes Play, Pause, PlayPause, Stop, Next and Previous. The bus is
// served from the main loop, a look at what is waiting and no more, so a
// frame never waits for it. The player's state goes in, requests come out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "presentation/show.h"

namespace app {

enum class PlaybackStatus { Playing, Paused, Stopped };

struct MediaState {
    PlaybackStatus status = PlaybackStatus::Stopped;
    int32_t track = -1;         // index in the bank; -1: none yet
    std::string title;          // the title the player screen draws
    int64_t lengthUs = 0;       // the track's length, microseconds
    int64_t positionUs = 0;
    int32_t volume = 100;       // percent
};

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
    presentation::PlayerRequests Service();
    // The player's state now; signals the desktop what changed since the last.
    void Publish(const MediaState& state);

    struct Impl;

private:
    explicit MediaControls(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace app
