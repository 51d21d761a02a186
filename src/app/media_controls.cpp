/*
 * Publishes the player on the D-Bus session bus through the MPRIS interfaces and gathers what
 * desktop clients ask of it. Connect claims a bus name and registers the object, or returns null
 * so that the program can run without it. From then on data flows two ways through Impl: Publish
 * stores the current state, which the property getters read, and Service runs the waiting bus
 * messages, whose handlers only set flags that it returns to the caller. Clients get answers while
 * Service is being called, so it belongs in the regular frame loop.
 */
#include "app/media_controls.h"

#include <sdbus-c++/sdbus-c++.h>
#include <unistd.h>

#include <exception>
#include <map>
#include <vector>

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

const char* StatusName(PlaybackStatus status) {
    switch (status) {
    case PlaybackStatus::Playing: return "Playing";
    case PlaybackStatus::Paused: return "Paused";
    // Stopped leaves the switch and shares the final return, so a value outside the enumerators
    // also yields a valid MPRIS status.
    case PlaybackStatus::Stopped: break;
    }
    return "Stopped";
}

using Metadata = std::map<std::string, sdbus::Variant>;

// A negative track means that nothing is selected, and the map then holds the NoTrack id alone.
// Track 0 gets the id path ending in "track/0" but the track number 1, since the state counts from
// zero and listeners count from one.
Metadata MetadataOf(const MediaState& state) {
    Metadata m;
    if (state.track < 0) {
        m["mpris:trackid"] = sdbus::Variant(sdbus::ObjectPath(kNoTrack));
        return m;
    }
    m["mpris:trackid"] = sdbus::Variant(sdbus::ObjectPath(kTrackPathPrefix + std::to_string(state.track)));
    // The C++ type inside the Variant sets the D-Bus type on the wire, hence the explicit widths:
    // MPRIS wants a 64-bit length in microseconds and a 32-bit track number.
    m["mpris:length"] = sdbus::Variant(int64_t(state.lengthUs));
    m["xesam:title"] = sdbus::Variant(state.title);
    m["xesam:album"] = sdbus::Variant(std::string(kMediaAlbum));
    m["xesam:trackNumber"] = sdbus::Variant(int32_t(state.track + 1));
    return m;
}

}  // namespace

// The handlers and getters capture the address of this struct, so it must stay in one place on the
// heap; Connect moves only the pointer to it. The connection is declared before the object so that
// the object, which is built on it, is destroyed first.
struct MediaControls::Impl {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
    MediaState state;
    presentation::PlayerRequests requests;
    bool serviceFailed = false;   // told once; the show goes on without the bus

    // Requests are a set of flags, not a queue: two Next calls in one pass count as one, and the
    // order between different requests is lost.
    void Ask(presentation::PlayerRequest r) { requests.set(size_t(r)); }
    void RegisterRoot();
    void RegisterPlayer();
};

void MediaControls::Impl::RegisterRoot() {
    sdbus::IObject& o = *object;
    // Raise and Quit are accepted but do nothing, in line with CanRaise and CanQuit being false.
    o.registerMethod("Raise").onInterface(kRootInterface).implementedAs([] {});
    o.registerMethod("Quit").onInterface(kRootInterface).implementedAs([] {});
    o.registerProperty("CanQuit").onInterface(kRootInterface).withGetter([] { return false; });
    o.registerProperty("CanRaise").onInterface(kRootInterface).withGetter([] { return false; });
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
    // The modules play from their start only: no seeking, no other media.
    o.registerMethod("Seek").onInterface(p).withInputParamNames("Offset").implementedAs([](int64_t) {});
    o.registerMethod("SetPosition")
        .onInterface(p)
        .withInputParamNames("TrackId", "Position")
        .implementedAs([](sdbus::ObjectPath, int64_t) {});
    o.registerMethod("OpenUri").onInterface(p).withInputParamNames("Uri").implementedAs([](std::string) {});
    o.registerProperty("PlaybackStatus").onInterface(p).withGetter([this] {
        return std::string(StatusName(state.status));
    });
    o.registerProperty("Metadata").onInterface(p).withGetter([this] { return MetadataOf(state); });
    // Gives the position from the last Publish, so it is only as fresh as that call.
    o.registerProperty("Position").onInterface(p).withGetter([this] { return int64_t(state.positionUs); });
    // The state holds percent while MPRIS uses a fraction: 75 becomes 0.75.
    o.registerProperty("Volume").onInterface(p).withGetter([this] { return double(state.volume) / 100.0; });
    o.registerProperty("Rate").onInterface(p).withGetter([] { return 1.0; });
    o.registerProperty("MinimumRate").onInterface(p).withGetter([] { return 1.0; });
    o.registerProperty("MaximumRate").onInterface(p).withGetter([] { return 1.0; });
    // These stay true whatever the state, so a request can arrive with no track selected; the
    // caller of Service decides what to do with it.
    for (const char* can : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"})
        o.registerProperty(can).onInterface(p).withGetter([] { return true; });
    o.registerProperty("CanSeek").onInterface(p).withGetter([] { return false; });
}

MediaControls::MediaControls(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because deleting it through unique_ptr needs the full
// type.
MediaControls::~MediaControls() = default;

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
        try {
            impl->connection->requestName(name);
        } catch (const sdbus::Error&) {
            // The process id keeps instances apart: process 4321 adds ".instance4321". If this
            // name is refused too, the outer catch gives up and returns null.
            name += ".instance" + std::to_string(getpid());
            impl->connection->requestName(name);
        }
        impl->object = sdbus::createObject(*impl->connection, kObjectPath);
        impl->RegisterRoot();
        impl->RegisterPlayer();
        // Registration takes effect here, so every method and property must be added before this
        // call.
        impl->object->finishRegistration();
        Log("MediaControls::Bus(%s)", name.c_str());
    } catch (const std::exception& e) {
        Log("MediaControls: not published (%s)", e.what());
        return nullptr;
    }
    return std::unique_ptr<MediaControls>(new MediaControls(std::move(impl)));
}

presentation::PlayerRequests MediaControls::Service() {
    try {
        // The count is tested first, so a seventeenth message is left untouched in the queue; an
        // empty queue ends the loop early.
        for (int i = 0; i < kRequestsPerPass && impl_->connection->processPendingRequest(); ++i) {
        }
    } catch (const std::exception& e) {
        // A bus that went away is not retried; the show goes on without it.
        if (!impl_->serviceFailed) Log("MediaControls::Service(%s)", e.what());
        impl_->serviceFailed = true;
    }
    // Copying and then clearing hands each request over once. Flags set before an exception in the
    // same pass are still returned.
    presentation::PlayerRequests asked = impl_->requests;
    impl_->requests.reset();
    return asked;
}

// Compares with the previously published state and signals only the properties that differ. A new
// position is stored without a signal, as MPRIS expects clients to read Position when they need
// it.
void MediaControls::Publish(const MediaState& state) {
    MediaState& last = impl_->state;
    std::vector<std::string> changed;
    if (state.status != last.status) changed.emplace_back("PlaybackStatus");
    if (state.track != last.track || state.title != last.title || state.lengthUs != last.lengthUs)
        changed.emplace_back("Metadata");
    if (state.volume != last.volume) changed.emplace_back("Volume");
    // Must come before the signal: emitting it reads the new values through the getters, which use
    // this stored state.
    last = state;
    if (changed.empty()) return;
    try {
        impl_->object->emitPropertiesChangedSignal(kPlayerInterface, changed);
    } catch (const std::exception&) {
        // Nobody to tell; the state is kept for the next question.
    }
}

}  // namespace app
