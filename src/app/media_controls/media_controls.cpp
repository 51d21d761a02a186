/*
 * Serves an MPRIS player object on the session bus and turns what desktop clients do with it into
 * a MediaRequests value for the main loop. The connection is driven by Service() alone: method
 * handlers and property getters run inside that call, the handlers noting requests and the getters
 * reading the state kept by Publish(). No handler acts on the player itself, so a request shows on
 * the bus once the player has taken it and a new state is published. Connect() has to succeed
 * first, and a bus that fails later costs the controls but not the show.
 */
#include "app/media_controls/media_controls.h"

#include <sdbus-c++/sdbus-c++.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <map>
#include <vector>

#include "app/media_controls/artwork_file.h"
#include "log/log.h"

namespace app {

using logging::Log;

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// Track ids are object paths of the disk's own; the MPRIS namespace is the
// standard's (NoTrack above aside).
constexpr const char* kTrackPathPrefix = "/org/nimbra/DuzAdar/track/";
// Requests answered in one pass at most; the rest wait for the next frame.
constexpr int kRequestsPerPass = 16;

// Stopped leaves the switch and shares the last return, so a value outside the enum also reads as
// "Stopped".
const char* StatusName(PlaybackStatus status) {
    switch (status) {
    case PlaybackStatus::Playing: return "Playing";
    case PlaybackStatus::Paused: return "Paused";
    case PlaybackStatus::Stopped: break;
    }
    return "Stopped";
}

using Metadata = std::map<std::string, sdbus::Variant>;

// Track 3 becomes "/org/nimbra/DuzAdar/track/3" and any negative index NoTrack. AskSeekTo compares
// a client's id with this same string, so ids have to be built here for SetPosition to match.
std::string TrackPath(int32_t track) {
    return track < 0 ? std::string(kNoTrack) : kTrackPathPrefix + std::to_string(track);
}

// The C++ type put in each Variant fixes its D-Bus type, hence the explicit casts: the length goes
// out as a 64-bit integer and the artist as a list of strings even for one name.
Metadata MetadataOf(const MediaState& state, const std::string& artUrl) {
    Metadata m;
    m["mpris:trackid"] = sdbus::Variant(sdbus::ObjectPath(TrackPath(state.track)));
    // Without a track the NoTrack id stands alone, with no stale title, length or artwork beside
    // it.
    if (state.track < 0) return m;
    m["mpris:length"] = sdbus::Variant(int64_t(state.lengthUs));
    m["xesam:title"] = sdbus::Variant(state.title);
    if (!state.artist.empty()) m["xesam:artist"] = sdbus::Variant(std::vector<std::string>{state.artist});
    m["xesam:album"] = sdbus::Variant(std::string(kMediaAlbum));
    // The bank index counts from 0 and the shown number from 1: track 0 is shown as 1.
    m["xesam:trackNumber"] = sdbus::Variant(int32_t(state.track + 1));
    if (!artUrl.empty()) m["mpris:artUrl"] = sdbus::Variant(artUrl);
    return m;
}

}  // namespace

// The registered handlers capture this Impl's address, so it lives on the heap and only the
// pointer to it is moved. The connection is declared before the object because members are
// destroyed in reverse: the object goes while its connection still exists.
struct MediaControls::Impl {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
    MediaState state;
    MediaRequests requests;
    std::function<int64_t()> readPosition;
    std::string artUrl;           // empty: the tracks are shown without artwork
    bool artworkRefused = false;  // told once
    bool serviceFailed = false;   // told once; the show goes on without the bus

    // Sets one flag per kind of request, so two Next calls between two looks come out as one, and
    // the order of different kinds is not kept.
    void Ask(presentation::PlayerRequest r) { requests.player.set(size_t(r)); }
    // Moves are asked of the track the desktop was shown, and only of a real one.
    void AskSeekBy(int64_t offsetUs) { requests.Merge(SeekByRequest(state, offsetUs)); }
    // With no track shown the current id is NoTrack, which a client may send back; it passes the
    // comparison, and SeekToRequest then yields nothing.
    void AskSeekTo(const sdbus::ObjectPath& track, int64_t positionUs) {
        // As the standard says: another track's id does nothing.
        if (track == TrackPath(state.track)) requests.Merge(SeekToRequest(state, positionUs));
    }
    void RegisterRoot();
    void RegisterPlayer();
};

void MediaControls::Impl::RegisterRoot() {
    sdbus::IObject& o = *object;
    o.registerMethod("Raise").onInterface(kRootInterface).implementedAs([this] { requests.raise = true; });
    // Accepted but without effect, in step with CanQuit being false.
    o.registerMethod("Quit").onInterface(kRootInterface).implementedAs([] {});
    o.registerProperty("CanQuit").onInterface(kRootInterface).withGetter([] { return false; });
    o.registerProperty("CanRaise").onInterface(kRootInterface).withGetter([] { return true; });
    o.registerProperty("HasTrackList").onInterface(kRootInterface).withGetter([] { return false; });
    o.registerProperty("Identity").onInterface(kRootInterface).withGetter([] { return std::string(kMediaIdentity); });
    o.registerProperty("DesktopEntry").onInterface(kRootInterface).withGetter([] {
        return std::string(kMediaDesktopEntry);
    });
    o.registerProperty("SupportedUriSchemes").onInterface(kRootInterface).withGetter([] {
        return std::vector<std::string>{};
    });
    o.registerProperty("SupportedMimeTypes").onInterface(kRootInterface).withGetter([] {
        return std::vector<std::string>{};
    });
}

void MediaControls::Impl::RegisterPlayer() {
    using presentation::PlayerRequest;
    sdbus::IObject& o = *object;
    const char* p = kPlayerInterface;
    o.registerMethod("Play").onInterface(p).implementedAs([this] { Ask(PlayerRequest::Play); });
    o.registerMethod("Pause").onInterface(p).implementedAs([this] { Ask(PlayerRequest::Pause); });
    o.registerMethod("PlayPause").onInterface(p).implementedAs([this] { Ask(PlayerRequest::PlayPause); });
    o.registerMethod("Stop").onInterface(p).implementedAs([this] { Ask(PlayerRequest::Stop); });
    o.registerMethod("Next").onInterface(p).implementedAs([this] { Ask(PlayerRequest::Next); });
    o.registerMethod("Previous").onInterface(p).implementedAs([this] { Ask(PlayerRequest::Previous); });
    o.registerMethod("Seek").onInterface(p).withInputParamNames("Offset").implementedAs([this](int64_t offset) {
        AskSeekBy(offset);
    });
    o.registerMethod("SetPosition")
        .onInterface(p)
        .withInputParamNames("TrackId", "Position")
        .implementedAs([this](sdbus::ObjectPath track, int64_t position) { AskSeekTo(track, position); });
    // The bank is the disk's own: no other media.
    o.registerMethod("OpenUri").onInterface(p).withInputParamNames("Uri").implementedAs([](std::string) {});
    // The parameter type has to agree with the int64_t that Publish() passes when it emits the
    // signal.
    o.registerSignal("Seeked").onInterface(p).withParameters<int64_t>("Position");
    o.registerProperty("PlaybackStatus").onInterface(p).withGetter([this] {
        return std::string(StatusName(state.status));
    });
    o.registerProperty("Metadata").onInterface(p).withGetter([this] { return MetadataOf(state, artUrl); });
    o.registerProperty("Position").onInterface(p).withGetter([this] {
        return readPosition ? readPosition() : int64_t(state.positionUs);
    });
    // A new volume is a request like the others: the property follows once
    // the player has taken it.
    o.registerProperty("Volume")
        .onInterface(p)
        .withGetter([this] { return double(state.volume) / 100.0; })
        .withSetter([this](const double& volume) {
            // 0.5 asks for 50 and 1.5 is clamped to 100. For NaN there is no percent, and a volume
            // asked for earlier in the pass stays.
            if (const std::optional<int32_t> percent = VolumePercentOf(volume)) requests.volume = percent;
        });
    o.registerProperty("Rate").onInterface(p).withGetter([] { return 1.0; });
    o.registerProperty("MinimumRate").onInterface(p).withGetter([] { return 1.0; });
    o.registerProperty("MaximumRate").onInterface(p).withGetter([] { return 1.0; });
    for (const char* can : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"})
        o.registerProperty(can).onInterface(p).withGetter([] { return true; });
    o.registerProperty("CanSeek").onInterface(p).withGetter([] { return true; });
}

MediaControls::MediaControls(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaControls::~MediaControls() = default;

// A failure in either stage returns null and frees whatever was already set up, so a caller gets a
// fully registered player or none.
std::unique_ptr<MediaControls> MediaControls::Connect() {
    auto impl = std::make_unique<Impl>();
    try {
        impl->connection = sdbus::createSessionBusConnection();
    } catch (const std::exception& e) {
        Log("MediaControls: no session bus (%s)", e.what());
        return nullptr;
    }
    try {
        // A second disk running takes an instance name, as the standard asks.
        std::string name = kMediaBusName;
        // The name being taken shows up as an sdbus::Error. Process 4321 then asks for the name
        // with ".instance4321" added; if that fails too, the outer catch gives up.
        try {
            impl->connection->requestName(name);
        } catch (const sdbus::Error&) {
            name += ".instance" + std::to_string(getpid());
            impl->connection->requestName(name);
        }
        impl->object = sdbus::createObject(*impl->connection, kObjectPath);
        impl->RegisterRoot();
        impl->RegisterPlayer();
        // Has to follow both Register calls, since this is what puts the collected methods and
        // properties in force.
        impl->object->finishRegistration();
        Log("MediaControls::Bus(%s)", name.c_str());
    } catch (const std::exception& e) {
        Log("MediaControls: not published (%s)", e.what());
        return nullptr;
    }
    return std::unique_ptr<MediaControls>(new MediaControls(std::move(impl)));
}

// Each processPendingRequest() handles one waiting message and returns false when none is left,
// which ends the loop early. Handlers have run by the time it returns, so their requests are
// already in impl_->requests, including those gathered before an exception.
MediaRequests MediaControls::Service() {
    try {
        for (int i = 0; i < kRequestsPerPass && impl_->connection->processPendingRequest(); ++i) {
        }
    } catch (const std::exception& e) {
        // A bus that went away is not retried; the show goes on without it.
        if (!impl_->serviceFailed) Log("MediaControls::Service(%s)", e.what());
        // Only quiets the log; later calls still look at the connection.
        impl_->serviceFailed = true;
    }
    // Copied and then cleared, so a request is handed out once.
    MediaRequests asked = impl_->requests;
    impl_->requests = {};
    return asked;
}

// The first call is compared with a default MediaState: a stopped player with no track at volume
// 100 signals nothing.
void MediaControls::Publish(const MediaState& state) {
    MediaState& last = impl_->state;
    std::vector<std::string> changed;
    if (state.status != last.status) changed.emplace_back("PlaybackStatus");
    if (state.track != last.track || state.title != last.title || state.artist != last.artist ||
        state.lengthUs != last.lengthUs)
        changed.emplace_back("Metadata");
    if (state.volume != last.volume) changed.emplace_back("Volume");
    // Position moves all the time and is read, never signalled, except
    // where it jumped.
    const bool seeked = state.seeks != last.seeks;
    // `last` refers to the stored state, so the comparisons have to be finished before this line.
    // The signals have to come after it, because PropertiesChanged takes its values from the
    // getters, which read the stored state.
    last = state;
    try {
        if (!changed.empty()) impl_->object->emitPropertiesChangedSignal(kPlayerInterface, changed);
        // Sent after PropertiesChanged, so when track and place change together a client learns of
        // the new track before its position.
        if (seeked)
            impl_->object->emitSignal("Seeked").onInterface(kPlayerInterface).withArguments(int64_t(state.positionUs));
    } catch (const std::exception&) {
        // Nobody to tell; the state is kept for the next question.
    }
}

// Called from within Service() when a client reads Position, so whatever the function captures has
// to stay alive until it is replaced or this object is gone. An empty function brings back the
// published position.
void MediaControls::SetPositionReader(std::function<int64_t()> read) { impl_->readPosition = std::move(read); }

// One file, the largest size: MPRIS has one URL, and desktops scale it down.
void MediaControls::SetArtwork(std::span<const resources::ArtworkImage> images) {
    // Stays null for an empty span; among images of equal side the first one is kept.
    const resources::ArtworkImage* largest = nullptr;
    for (const resources::ArtworkImage& image : images)
        if (!largest || image.side > largest->side) largest = &image;
    ArtworkFile file;
    if (largest)
        file = WriteArtworkFile(CacheHomeOf(getenv("XDG_CACHE_HOME"), getenv("HOME")), largest->png);
    else
        file.refusal = "none drawn";
    // A refusal leaves the URL empty, which also takes an earlier picture out of the metadata.
    const std::string url = file.path.empty() ? std::string() : FileUrlOf(file.path);
    if (file.path.empty() && !impl_->artworkRefused) {
        Log("MediaControls: no artwork (%s)", file.refusal.c_str());
        impl_->artworkRefused = true;
    }
    if (url == impl_->artUrl) return;
    // Stored before the signal for the same reason as in Publish(): the Metadata getter reads it
    // while the signal is being built.
    impl_->artUrl = url;
    try {
        // Without a track the metadata carries no artwork, so nothing has changed for clients; the
        // next published track brings the URL along.
        if (impl_->state.track >= 0)
            impl_->object->emitPropertiesChangedSignal(kPlayerInterface, std::vector<std::string>{"Metadata"});
    } catch (const std::exception&) {
    }
}

}  // namespace app
