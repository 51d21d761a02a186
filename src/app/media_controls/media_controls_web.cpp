// The browser's media controls: the Media Session API carries what MPRIS
// carries on the desktop (title, artist, album; play, pause, stop, next and
// previous), and the page's title follows the track. The action handlers
// only queue the action's name on the page; Service() takes the queue once
// a frame, so requests reach the player through the same MediaRequests as
// the desktop's.
#include <emscripten.h>

#include <array>

#include "app/media_controls/media_controls.h"
#include "app/web/media_session.h"
#include "log/log.h"

namespace app {

using logging::Log;

namespace {

// Returns 0 when the browser has no Media Session (the page title still
// follows the track then).
EM_JS(int, nb_media_session_open, (), {
    Module.nimbraMediaActions = [];
    if (typeof navigator === 'undefined' || !('mediaSession' in navigator)) return 0;
    ['play', 'pause', 'stop', 'nexttrack', 'previoustrack'].forEach(function(action) {
        try {
            navigator.mediaSession.setActionHandler(action, function() { Module.nimbraMediaActions.push(action); });
        } catch (e) {
            // A browser that does not know the action leaves it out.
        }
    });
    return 1;
});

EM_JS(void, nb_media_session_close, (), {
    Module.nimbraMediaActions = [];
    if (typeof navigator === 'undefined' || !('mediaSession' in navigator)) return;
    ['play', 'pause', 'stop', 'nexttrack', 'previoustrack'].forEach(function(action) {
        try { navigator.mediaSession.setActionHandler(action, null); } catch (e) {}
    });
    navigator.mediaSession.metadata = null;
    navigator.mediaSession.playbackState = 'none';
});

// Copies the oldest queued action's name into `buffer` (at most size - 1
// bytes and a terminating zero); 0 when none is queued.
EM_JS(int, nb_media_session_take, (char* buffer, int size), {
    var queue = Module.nimbraMediaActions;
    if (!queue || queue.length === 0) return 0;
    stringToUTF8(queue.shift(), buffer, size);
    return 1;
});

// An empty title clears the metadata.
EM_JS(void, nb_media_session_show,
      (const char* title, const char* artist, const char* album, const char* state, const char* pageTitle), {
    document.title = UTF8ToString(pageTitle);
    if (typeof navigator === 'undefined' || !('mediaSession' in navigator)) return;
    var t = UTF8ToString(title);
    try {
        navigator.mediaSession.metadata = t.length === 0 ? null : new MediaMetadata({
            title: t, artist: UTF8ToString(artist), album: UTF8ToString(album)
        });
        navigator.mediaSession.playbackState = UTF8ToString(state);
    } catch (e) {
        // Metadata is a courtesy: the show goes on without it.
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

MediaRequests MediaControls::Service() {
    MediaRequests asked;
    std::array<char, kActionNameSize> name{};
    for (int i = 0; i < kActionsPerPass && nb_media_session_take(name.data(), int(name.size())); ++i)
        if (const auto request = web::RequestOfAction(name.data())) asked.player.set(size_t(*request));
    return asked;
}

// Told only when what is shown changes: the title, the artist or the status.
void MediaControls::Publish(const MediaState& state) {
    const MediaState& last = impl_->state;
    const bool changed = !impl_->shown || state.track != last.track || state.title != last.title ||
                         state.artist != last.artist || state.status != last.status;
    impl_->state = state;
    if (!changed) return;
    impl_->shown = true;
    const std::string title = state.track < 0 ? std::string() : state.title;
    nb_media_session_show(title.c_str(), state.artist.c_str(), kMediaAlbum, web::PlaybackStateName(state.status),
                          web::PageTitle(state).c_str());
}

// The page has no one who asks for the position.
void MediaControls::SetPositionReader(std::function<int64_t()> /*read*/) {}

}  // namespace app
