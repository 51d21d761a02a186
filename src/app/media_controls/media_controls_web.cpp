// The browser's media controls: the Media Session API carries what MPRIS
// carries on the desktop (title, artist, album, the artwork, the length and
// the place in the song; play, pause, stop, next, previous and the seeks),
// and the page's title follows the track. The action handlers only queue the
// action on the page; Service() takes the queue once a frame, so requests
// reach the player through the same MediaRequests as the desktop's.
#include <emscripten.h>

#include <array>
#include <cmath>

#include "app/media_controls/media_controls.h"
#include "app/web/media_session.h"
#include "log/log.h"

namespace app {

using logging::Log;

namespace {

// The actions the page takes. seekto carries the place asked for and the
// other two seeks their offset, when the browser gives one (NaN when not).
// Returns 0 when the browser has no Media Session (the page title still
// follows the track then).
EM_JS(int, nb_media_session_open, (), {
    Module.nimbraMediaActions = [];
    Module.nimbraArtwork = [];
    if (typeof navigator === 'undefined' || !('mediaSession' in navigator)) return 0;
    ['play', 'pause', 'stop', 'nexttrack', 'previoustrack', 'seekto', 'seekforward', 'seekbackward']
        .forEach(function(action) {
            try {
                navigator.mediaSession.setActionHandler(action, function(details) {
                    var value = NaN;
                    if (details && action === 'seekto') value = Number(details.seekTime);
                    else if (details && details.seekOffset !== undefined) value = Number(details.seekOffset);
                    Module.nimbraMediaActions.push({action: action, value: value});
                });
            } catch (e) {
                // A browser that does not know the action leaves it out.
            }
        });
    return 1;
});

EM_JS(void, nb_media_session_close, (), {
    Module.nimbraMediaActions = [];
    (Module.nimbraArtwork || []).forEach(function(entry) { URL.revokeObjectURL(entry.src); });
    Module.nimbraArtwork = [];
    if (typeof navigator === 'undefined' || !('mediaSession' in navigator)) return;
    ['play', 'pause', 'stop', 'nexttrack', 'previoustrack', 'seekto', 'seekforward', 'seekbackward']
        .forEach(function(action) {
            try { navigator.mediaSession.setActionHandler(action, null); } catch (e) {}
        });
    navigator.mediaSession.metadata = null;
    navigator.mediaSession.playbackState = 'none';
    try { navigator.mediaSession.setPositionState(); } catch (e) {}
});

// Copies the oldest queued action's name into `buffer` (at most size - 1
// bytes and a terminating zero) and its value into `value`; 0 when none is
// queued.
EM_JS(int, nb_media_session_take, (char* buffer, int size, double* value), {
    var queue = Module.nimbraMediaActions;
    if (!queue || queue.length === 0) return 0;
    var entry = queue.shift();
    stringToUTF8(entry.action, buffer, size);
    HEAPF64[value >> 3] = entry.value;
    return 1;
});

// One size of the artwork: the PNG's bytes become a blob the page names by
// a URL of its own.
EM_JS(void, nb_media_session_add_artwork, (const uint8_t* png, int size, int side), {
    var bytes = HEAPU8.slice(png, png + size);
    var url = URL.createObjectURL(new Blob([bytes], {type: 'image/png'}));
    Module.nimbraArtwork.push({src: url, sizes: side + 'x' + side, type: 'image/png'});
});

// An empty title clears the metadata.
EM_JS(void, nb_media_session_show,
      (const char* title, const char* artist, const char* album, const char* state, const char* pageTitle), {
    document.title = UTF8ToString(pageTitle);
    if (typeof navigator === 'undefined' || !('mediaSession' in navigator)) return;
    var t = UTF8ToString(title);
    try {
        navigator.mediaSession.metadata = t.length === 0 ? null : new MediaMetadata({
            title: t, artist: UTF8ToString(artist), album: UTF8ToString(album),
            artwork: Module.nimbraArtwork || []
        });
        navigator.mediaSession.playbackState = UTF8ToString(state);
    } catch (e) {
        // Metadata is a courtesy: the show goes on without it.
    }
});

// A duration of 0 clears the position state.
EM_JS(void, nb_media_session_position, (double duration, double position), {
    if (typeof navigator === 'undefined' || !('mediaSession' in navigator) ||
        typeof navigator.mediaSession.setPositionState !== 'function')
        return;
    try {
        if (duration > 0)
            navigator.mediaSession.setPositionState({duration: duration, playbackRate: 1, position: position});
        else
            navigator.mediaSession.setPositionState();
    } catch (e) {
        // As the metadata: a courtesy.
    }
});

// Requests taken in one look at most; the rest wait for the next frame.
constexpr int kActionsPerPass = 16;
// Longer than any action's name.
constexpr size_t kActionNameSize = 32;

}  // namespace

struct MediaControls::Impl {
    bool hasSession = false;
    bool shown = false;   // something was published (the first state is always shown)
    MediaState state;
};

MediaControls::MediaControls(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MediaControls::~MediaControls() {
    if (impl_->hasSession) nb_media_session_close();
}

std::unique_ptr<MediaControls> MediaControls::Connect() {
    auto impl = std::make_unique<Impl>();
    impl->hasSession = nb_media_session_open() != 0;
    Log(impl->hasSession ? "MediaControls::MediaSession" : "MediaControls: no Media Session in this browser");
    return std::unique_ptr<MediaControls>(new MediaControls(std::move(impl)));
}

// Moves are asked of the track the page was last shown, as on the desktop.
MediaRequests MediaControls::Service() {
    MediaRequests asked;
    std::array<char, kActionNameSize> name{};
    double value = NAN;
    for (int i = 0; i < kActionsPerPass && nb_media_session_take(name.data(), int(name.size()), &value); ++i)
        asked.Merge(web::RequestsOfAction(name.data(), value, impl_->state));
    return asked;
}

// Told only when what is shown changes: the title, the artist or the status;
// the position state also when the song was moved or its length became
// known. Between those the browser runs the place on by itself from the
// playing state, so it stays true across pauses, seeks and track changes.
void MediaControls::Publish(const MediaState& state) {
    const MediaState& last = impl_->state;
    const bool changed = !impl_->shown || state.track != last.track || state.title != last.title ||
                         state.artist != last.artist || state.status != last.status;
    const bool moved = changed || state.seeks != last.seeks || state.lengthUs != last.lengthUs;
    impl_->state = state;
    if (changed) {
        impl_->shown = true;
        const std::string title = state.track < 0 ? std::string() : state.title;
        nb_media_session_show(title.c_str(), state.artist.c_str(), kMediaAlbum, web::PlaybackStateName(state.status),
                              web::PageTitle(state).c_str());
    }
    if (moved) {
        const std::optional<web::PositionState> position = web::PositionStateOf(state);
        nb_media_session_position(position ? position->duration : 0.0, position ? position->position : 0.0);
    }
}

// The page has no one who asks for the position.
void MediaControls::SetPositionReader(std::function<int64_t()> /*read*/) {}

// Every size, as blobs; the metadata is told again so that it carries them.
void MediaControls::SetArtwork(std::span<const resources::ArtworkImage> images) {
    if (!impl_->hasSession) return;
    for (const resources::ArtworkImage& image : images)
        nb_media_session_add_artwork(image.png.data(), int(image.png.size()), image.side);
    if (images.empty()) Log("MediaControls: no artwork (none drawn)");
    impl_->shown = false;
}

}  // namespace app
