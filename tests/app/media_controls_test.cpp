// The media controls on a session bus of the test's own (dbus-daemon), asked
// by dbus-send as a desktop would: requests come out of Service, the state
// put in is what the bus answers, a missing bus costs one log line, and a
// minimised player still answers. Then the whole player behind them: an
// archive without modules is "Stopped" and quiet, seeks and a new volume
// reach the sound, and the signals go out once per change.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/media_controls/media_controls.h"
#include "app/core/application_testing.h"
#include "app/core/screen_saver.h"
#include "resources/artwork.h"
#include "support/test_images.h"
#include "app_fixture.h"
#include "archive/writer.h"
#include "xm/module_builder.h"
#include "log_capture.h"

namespace {

using app::MediaControls;
using presentation::PlayerRequest;

// Exit code and standard output of a shell command.
struct CommandResult {
    int code = -1;
    std::string out;
};
CommandResult RunShell(const std::string& command) {
    CommandResult r;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The answer is waited for up to 30 s: on a busy machine starting dbus-send
// and the round trip through the bus can take seconds, and a player that
// never answers fails all the same.
std::string Ask(const std::string& what) {
    return "dbus-send --session --print-reply --reply-timeout=30000 --dest=org.mpris.MediaPlayer2.nimbra "
           "/org/mpris/MediaPlayer2 " + what + " 2>&1";
}
std::string GetProperty(const std::string& iface, const std::string& name) {
    return Ask("org.freedesktop.DBus.Properties.Get string:" + iface + " string:" + name);
}

class PrivateBus {
public:
    PrivateBus() {
        CommandResult r = RunShell("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
        const size_t lineEnd = r.out.find('\n');
        if (r.code != 0 || lineEnd == std::string::npos) return;
        address_ = r.out.substr(0, lineEnd);
        pid_ = std::atoi(r.out.c_str() + lineEnd + 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateBus() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    bool ok() const { return pid_ > 0; }

private:
    std::string address_;
    int pid_ = 0;
};

// Runs `command` on another thread while this one serves the bus, as the
// main loop does once a frame; gives what Service handed out meanwhile.
CommandResult RunWhileServing(MediaControls& controls, const std::string& command, app::MediaRequests& asked) {
    auto pending = std::async(std::launch::async, [&] { return RunShell(command); });
    while (pending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) asked.Merge(controls.Service());
    asked.Merge(controls.Service());
    return pending.get();
}
CommandResult RunWhileServing(MediaControls& controls, const std::string& command) {
    app::MediaRequests ignored;
    return RunWhileServing(controls, command, ignored);
}

std::string SetProperty(const std::string& name, const std::string& typedValue) {
    return Ask("org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player string:" + name +
               " variant:" + typedValue);
}

// The number dbus-send printed after `type` ("int64", "double", ...) in its reply.
double NumberIn(const std::string& reply, const std::string& type) {
    const size_t at = reply.find(type + " ");
    return at == std::string::npos ? std::nan("") : std::atof(reply.c_str() + at + type.size() + 1);
}

// The text of one entry of a dictionary dbus-send printed, from its key to
// the next entry.
std::string EntryOf(const std::string& reply, const std::string& key) {
    const size_t at = reply.find("string \"" + key + "\"");
    if (at == std::string::npos) return {};
    return reply.substr(at, reply.find("dict entry(", at) - at);
}

// dbus-monitor on the player's object: every signal it sends, counted.
class SignalMonitor {
public:
    SignalMonitor() {
        char name[] = "/tmp/nimbra-signals-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        close(fd);
        path_ = name;
        const CommandResult r = RunShell("dbus-monitor --session \"type='signal',path='/org/mpris/MediaPlayer2'\" > " +
                                         path_ + " 2>&1 & echo $!");
        pid_ = std::atoi(r.out.c_str());
        // The monitor is listening once the bus has taken its name back.
        for (int i = 0; i < 300 && Text().find("member=NameLost") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~SignalMonitor() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (!path_.empty()) std::remove(path_.c_str());
    }
    bool ok() const { return pid_ > 0 && Text().find("member=NameLost") != std::string::npos; }
    std::string Text() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Signals named `member`; with `naming`, only those whose arguments hold
    // that string. Counted once the monitor has written nothing new for a
    // while: a signal may still be on its way after the call that caused it.
    int Count(const std::string& member, const std::string& naming = "") const {
        std::string text = Text();
        for (int quiet = 0, i = 0; quiet < 3 && i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::string now = Text();
            quiet = now.size() == text.size() ? quiet + 1 : 0;
            text = std::move(now);
        }
        int count = 0;
        for (size_t at = text.find("member=" + member); at != std::string::npos;
             at = text.find("member=" + member, at + 1)) {
            const size_t next = text.find("\nsignal ", at);
            if (naming.empty() || text.substr(at, next - at).find("\"" + naming + "\"") != std::string::npos) ++count;
        }
        return count;
    }

private:
    std::string path_;
    int pid_ = 0;
};

TEST(MediaControlsTest, WithoutASessionBusOneLogLineAndNoControls) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nimbra-test-bus", 1);
    testing_support::LogCapture captured;
    std::unique_ptr<MediaControls> controls = MediaControls::Connect();
    const std::string log = captured.Stop();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(controls);
    EXPECT_EQ(log.rfind("MediaControls: no session bus (", 0), 0u) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
}

// The controls connected to a private session bus, with the one line the
// connection logged.
class BusControlsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.ok()) << "dbus-daemon could not start";
        testing_support::LogCapture captured;
        controls = MediaControls::Connect();
        connectLog = captured.Stop();
        ASSERT_TRUE(controls);
    }
    // Publishes a track that plays (or stands paused) at `positionUs`; the
    // state published, for a test to change and publish again.
    app::MediaState Publish(app::PlaybackStatus status, int32_t track, const char* title, int64_t lengthUs,
                 int64_t positionUs = 0, const char* artist = "") {
        app::MediaState state;
        state.status = status;
        state.track = track;
        state.title = title;
        state.artist = artist;
        state.lengthUs = lengthUs;
        state.positionUs = positionUs;
        controls->Publish(state);
        return state;
    }

    PrivateBus bus;
    std::unique_ptr<MediaControls> controls;
    std::string connectLog;
};

TEST_F(BusControlsTest, MethodsBecomeRequestsAndTheStateIsWhatTheBusAnswers) {
    EXPECT_EQ(connectLog, "MediaControls::Bus(org.mpris.MediaPlayer2.nimbra)\n");
    Publish(app::PlaybackStatus::Paused, 4, "Across the Dunes", 93'500'000, 0, "Orrin");

    app::MediaRequests asked;
    CommandResult r = RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2.Player", "PlaybackStatus"), asked);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("string \"Paused\""), std::string::npos) << r.out;
    r = RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2.Player", "Metadata"), asked);
    EXPECT_NE(EntryOf(r.out, "xesam:title").find("string \"Across the Dunes\""), std::string::npos) << r.out;
    const std::string artist = EntryOf(r.out, "xesam:artist");
    EXPECT_NE(artist.find("array ["), std::string::npos) << r.out;
    EXPECT_NE(artist.find("string \"Orrin\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("object path \"/org/nimbra/DuzAdar/track/4\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("int64 93500000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("string \"Nimbra DuzAdar\""), std::string::npos) << r.out;
    r = RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2", "Identity"), asked);
    EXPECT_NE(r.out.find("string \"Nimbra DuzAdar\""), std::string::npos) << r.out;
    EXPECT_TRUE(asked.none()) << "reading properties asks for nothing";

    const std::pair<const char*, PlayerRequest> methods[] = {
        {"Play", PlayerRequest::Play},   {"Pause", PlayerRequest::Pause}, {"PlayPause", PlayerRequest::PlayPause},
        {"Stop", PlayerRequest::Stop},   {"Next", PlayerRequest::Next},   {"Previous", PlayerRequest::Previous},
    };
    for (const auto& [method, request] : methods) {
        asked = {};
        r = RunWhileServing(*controls, Ask(std::string("org.mpris.MediaPlayer2.Player.") + method), asked);
        EXPECT_EQ(r.code, 0) << method << ": " << r.out;
        presentation::PlayerRequests want;
        want.set(size_t(request));
        EXPECT_EQ(asked.player, want) << method;
        EXPECT_FALSE(asked.seek() || asked.volume || asked.raise) << method;
    }
    // Taken once: the next look has nothing.
    EXPECT_TRUE(controls->Service().none());
}


// A folder of the test's own as the cache home for as long as it lives.
class CacheHome {
public:
    explicit CacheHome(const std::string& leaf = "cache home") {
        char name[] = "/tmp/nimbra-cache-XXXXXX";
        root_ = mkdtemp(name);
        path_ = root_ / leaf;
        const char* old = getenv("XDG_CACHE_HOME");
        if (old) old_ = old;
        hadOld_ = old != nullptr;
        setenv("XDG_CACHE_HOME", path_.c_str(), 1);
    }
    ~CacheHome() {
        if (hadOld_) setenv("XDG_CACHE_HOME", old_.c_str(), 1);
        else unsetenv("XDG_CACHE_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path root_, path_;
    std::string old_;
    bool hadOld_ = false;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The largest size goes to the cache folder, named by a file:// URL with its
// path percent-encoded; without a track no metadata carries it; a cache that
// cannot be written leaves the key out with one log line, however often
// the artwork is given.
TEST_F(BusControlsTest, TheArtworkIsAFileNamedByArtUrlOrLeftOut) {
    std::vector<uint32_t> picture(64 * 48, 0xFF20A040);
    const std::vector<resources::ArtworkImage> images = resources::MakeArtwork(picture, 64, 48);
    ASSERT_FALSE(images.empty());
    {
        CacheHome cache;
        testing_support::LogCapture captured;
        controls->SetArtwork(images);
        EXPECT_EQ(captured.Stop(), "");
        Publish(app::PlaybackStatus::Playing, 2, "Open Horizon", 60'000'000);
        const CommandResult r = RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2.Player", "Metadata"));
        const std::filesystem::path file = cache.path() / "nimbra" / "artwork.png";
        std::string url = "file://" + file.string();
        url.replace(url.find("cache home"), 10, "cache%20home");
        EXPECT_NE(EntryOf(r.out, "mpris:artUrl").find("string \"" + url + "\""), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(file), std::string(images.back().png.begin(), images.back().png.end()));
        EXPECT_EQ(images.back().side, 512);

        Publish(app::PlaybackStatus::Stopped, -1, "", 0);
        const CommandResult none = RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2.Player", "Metadata"));
        EXPECT_EQ(EntryOf(none.out, "mpris:artUrl"), "") << none.out;
    }
    CacheHome blocked;
    std::filesystem::create_directories(blocked.path().parent_path());
    std::ofstream(blocked.path()) << "a file where the cache folder should be";
    testing_support::LogCapture captured;
    controls->SetArtwork(images);
    controls->SetArtwork(images);
    const std::string log = captured.Stop();
    EXPECT_EQ(log.rfind("MediaControls: no artwork (", 0), 0u) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    Publish(app::PlaybackStatus::Playing, 2, "Open Horizon", 60'000'000);
    const CommandResult r = RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2.Player", "Metadata"));
    EXPECT_NE(EntryOf(r.out, "xesam:title"), "") << r.out;
    EXPECT_EQ(EntryOf(r.out, "mpris:artUrl"), "") << r.out;
}

// Seek, SetPosition, a Volume written and Raise, each a request of its own
// kind; what the standard says to ignore asks for nothing.
TEST_F(BusControlsTest, MovesVolumeAndRaiseBecomeRequests) {
    Publish(app::PlaybackStatus::Playing, 2, "Open Horizon", 60'000'000);

    const std::string player = "org.mpris.MediaPlayer2.Player.";
    const std::string track2 = "objpath:/org/nimbra/DuzAdar/track/2";
    struct Case {
        std::vector<std::string> calls;   // in one look of the bus
        std::optional<int64_t> seekToUs;
        int64_t seekByUs;
        std::optional<int32_t> volume;
        bool raise;
    };
    const Case cases[] = {
        {{Ask(player + "Seek int64:10000000")}, {}, 10'000'000, {}, false},
        {{Ask(player + "Seek int64:-3000000")}, {}, -3'000'000, {}, false},
        {{Ask(player + "Seek int64:10000000"), Ask(player + "Seek int64:5000000")}, {}, 15'000'000, {}, false},
        {{Ask(player + "SetPosition " + track2 + " int64:42000000")}, 42'000'000, 0, {}, false},
        {{Ask(player + "SetPosition " + track2 + " int64:42000000"), Ask(player + "Seek int64:1000000")},
         42'000'000, 1'000'000, {}, false},
        {{Ask(player + "Seek int64:1000000"), Ask(player + "SetPosition " + track2 + " int64:7000000")},
         7'000'000, 0, {}, false},
        // Another track, a place before the start or past the length: nothing.
        {{Ask(player + "SetPosition objpath:/org/nimbra/DuzAdar/track/3 int64:1000000")}, {}, 0, {}, false},
        {{Ask(player + "SetPosition " + track2 + " int64:-1")}, {}, 0, {}, false},
        {{Ask(player + "SetPosition " + track2 + " int64:60000001")}, {}, 0, {}, false},
        {{SetProperty("Volume", "double:0.5")}, {}, 0, 50, false},
        {{SetProperty("Volume", "double:0.333")}, {}, 0, 33, false},
        {{SetProperty("Volume", "double:1.7")}, {}, 0, 100, false},
        {{SetProperty("Volume", "double:-0.2")}, {}, 0, 0, false},
        {{SetProperty("Volume", "double:0.9"), SetProperty("Volume", "double:0.2")}, {}, 0, 20, false},
        {{Ask("org.mpris.MediaPlayer2.Raise")}, {}, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls.back());
        app::MediaRequests asked;
        std::string joined;
        for (const std::string& call : c.calls) joined += (joined.empty() ? "" : " && ") + call;
        const CommandResult r = RunWhileServing(*controls, "(" + joined + ")", asked);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(asked.seekToUs, c.seekToUs);
        EXPECT_EQ(asked.seekByUs, c.seekByUs);
        if (asked.seek()) {
            EXPECT_EQ(asked.seekTrack, 2);
        }
        EXPECT_EQ(asked.volume, c.volume);
        EXPECT_EQ(asked.raise, c.raise);
        EXPECT_TRUE(asked.player.none());
    }

    // The capabilities a desktop looks at before it shows a seek bar or a
    // raise button; Volume is writable, Rate is not.
    for (const auto& [iface, name] : {std::pair{"org.mpris.MediaPlayer2.Player", "CanSeek"},
                                      std::pair{"org.mpris.MediaPlayer2", "CanRaise"}}) {
        const CommandResult r = RunWhileServing(*controls, GetProperty(iface, name));
        EXPECT_NE(r.out.find("boolean true"), std::string::npos) << name << ": " << r.out;
    }
    const CommandResult rate = RunWhileServing(*controls, SetProperty("Rate", "double:2.0"));
    EXPECT_NE(rate.code, 0) << rate.out;

    // With no track there is nothing to move in.
    controls->Publish(app::MediaState{});
    app::MediaRequests asked;
    RunWhileServing(*controls, Ask(player + "Seek int64:10000000"), asked);
    EXPECT_TRUE(asked.none());
}

// Position is read when it is asked for, not when the state was published;
// a seek is told once by Seeked with the new place, and a position that only
// runs on signals nothing.
TEST_F(BusControlsTest, PositionIsLiveAndSeeksAreToldOnce) {
    app::MediaState state = Publish(app::PlaybackStatus::Playing, 0, "Lantern Rain", 80'000'000, 1'000'000);
    CommandResult r = RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2.Player", "Position"));
    EXPECT_EQ(NumberIn(r.out, "int64"), 1'000'000) << "without a reader, the published place";
    SignalMonitor monitor;
    ASSERT_TRUE(monitor.ok()) << monitor.Text();

    int64_t now = 12'345'678;
    controls->SetPositionReader([&] { return now; });
    r = RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2.Player", "Position"));
    EXPECT_EQ(NumberIn(r.out, "int64"), 12'345'678) << r.out;
    now = 23'456'789;
    r = RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2.Player", "Position"));
    EXPECT_EQ(NumberIn(r.out, "int64"), 23'456'789) << r.out;

    for (int i = 0; i < 5; ++i) {
        state.positionUs += 1'000'000;
        controls->Publish(state);
    }
    state.positionUs = 50'000'000;
    state.seeks = 1;
    controls->Publish(state);
    controls->Publish(state);
    state.volume = 40;
    controls->Publish(state);
    // Signals cross the bus after the call that follows them.
    RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2", "Identity"));
    EXPECT_EQ(monitor.Count("Seeked"), 1) << monitor.Text();
    EXPECT_NE(monitor.Text().find("member=Seeked\n   int64 50000000"), std::string::npos) << monitor.Text();
    EXPECT_EQ(monitor.Count("PropertiesChanged"), 1) << "only the volume changed:\n" << monitor.Text();
    EXPECT_EQ(monitor.Count("PropertiesChanged", "Volume"), 1) << monitor.Text();
}

TEST(MediaControlsTest, VolumeOfTheBusInPercent) {
    const std::pair<double, std::optional<int32_t>> cases[] = {
        {0.5, 50}, {0.0, 0}, {1.0, 100}, {0.004, 0}, {0.006, 1}, {0.995, 100}, {2.5, 100}, {-1.0, 0},
        {HUGE_VAL, 100}, {-HUGE_VAL, 0}, {std::nan(""), std::nullopt},
    };
    for (const auto& [volume, percent] : cases) EXPECT_EQ(app::VolumePercentOf(volume), percent) << volume;
}

class MinimisedTest : public apptest::AppTest {};

TEST_F(MinimisedTest, AMinimisedPlayerStillAnswersTheBus) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon could not start";
    testing_support::LogCapture captured;
    application->ConnectMediaControls();
    captured.Stop();
    ASSERT_TRUE(application->HasMediaControls());
    int frames = 0;
    application->SetFrameObserver([&](app::Application&) { ++frames; });
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    // Asked while the loop waits for the window system; the close follows the answer.
    auto asking = std::async(std::launch::async, [&] {
        CommandResult r = RunShell(GetProperty("org.mpris.MediaPlayer2.Player", "PlaybackStatus"));
        PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        return r;
    });
    captured.Start();
    application->Play();
    captured.Stop();
    const CommandResult r = asking.get();
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(r.code, 0) << r.out;
    // No sound output is open here, so no module loaded: nothing can play.
    EXPECT_NE(r.out.find("string \"Stopped\""), std::string::npos) << r.out;
}

// The whole player behind the bus: a real output on SDL's dummy audio
// driver, the show in the phase a test sets, frames run as the main loop
// runs them (bus first, then the frame).
class MediaPlayerTest : public apptest::AppTest {
protected:
    // Tracks 0 and 2 are 40-second songs; every other member is missing.
    static std::string Bank() {
        std::vector<archive::PackMember> members;
        for (int i : {0, 2}) {
            xm::TestModuleOptions o;
            o.frequencyHz = 300.0 + 100.0 * i;
            o.seconds = 40.0;
            members.push_back({resources::kTracks[size_t(i)].member, xm::BuildTestModule(o)});
        }
        const std::string path = ::testing::TempDir() + "media_player_bank.rar";
        archive::PackOptions options;
        options.method = archive::PackMethod::Store;
        EXPECT_TRUE(archive::PackArchiveToFile(path, members, options).ok());
        return path;
    }

    void Start(const std::string& archivePath) {
        ASSERT_TRUE(bus.ok()) << "dbus-daemon could not start";
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        app::Application& a = *application;
        testing_support::LogCapture captured;
        resources::AssetSource assets(archivePath.c_str(), "");
        ASSERT_TRUE(app::ApplicationTesting::Sound(a).InitSound(0, 44100, 0, assets));
        a.ConnectMediaControls();
        captured.Stop();
        ASSERT_TRUE(a.HasMediaControls());
        app::ApplicationTesting::Sound(a).SetVolume(100);
        app::ApplicationTesting::Sound(a).StartFirstTrack();
        a.SetClock([] { return 1000u; });   // a second into the intro or the player phase
        SetPlayer(true);
    }
    void SetPlayer(bool player) {
        presentation::Show& s = app::ApplicationTesting::Show(*application);
        s.SetPhase(player ? presentation::Phase::Player : presentation::Phase::Intro);
    }
    void Frame() {
        application->ServiceMediaControls();
        application->RenderFrame();
    }
    // A command run while frames go on at 30 a second.
    CommandResult RunWhilePlaying(const std::string& command) {
        auto pending = std::async(std::launch::async, [&] { return RunShell(command); });
        while (pending.wait_for(std::chrono::milliseconds(33)) != std::future_status::ready) Frame();
        Frame();
        Frame();
        return pending.get();
    }
    std::string Player(const std::string& property) {
        return RunWhilePlaying(GetProperty("org.mpris.MediaPlayer2.Player", property)).out;
    }
    double PositionSeconds() {
        sound::output::Position p;
        application->GetSound().output().GetPosition(application->GetSound().tracks()[size_t(application->GetSound().currentTrack())].music, p);
        return p.seconds;
    }

    PrivateBus bus;
};

// An archive that gives no module: the playlist passes over a track every
// frame, but nothing plays, so the desktop is told "Stopped" and, over a
// second of frames, at most one change.
TEST_F(MediaPlayerTest, WithNoModuleTheInterfaceIsStoppedAndQuiet) {
    Start("/nonexistent/nimbra-test/nb.dat");
    // The disk begins with its intro, where the playlist stands still.
    SetPlayer(false);
    for (int i = 0; i < 3; ++i) Frame();
    SetPlayer(true);
    SignalMonitor monitor;
    ASSERT_TRUE(monitor.ok()) << monitor.Text();
    std::vector<int> tracks;
    for (int i = 0; i < 30; ++i) {
        Frame();
        tracks.push_back(application->GetSound().currentTrack());
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    ASSERT_NE(tracks.front(), tracks.back()) << "the playlist passes over the tracks as ever";
    const std::string status = Player("PlaybackStatus");
    EXPECT_NE(status.find("string \"Stopped\""), std::string::npos) << status;
    const std::string metadata = Player("Metadata");
    EXPECT_NE(metadata.find("/org/mpris/MediaPlayer2/TrackList/NoTrack"), std::string::npos) << metadata;
    EXPECT_LE(monitor.Count("PropertiesChanged"), 1) << monitor.Text();
}

// Seek and SetPosition move the song through the sound layer and are told by
// Seeked; Position follows at once. A move to the end is Next, and passing
// over the missing track on the way is one change, not two.
TEST_F(MediaPlayerTest, SeeksMoveTheSongAndPositionFollows) {
    Start(Bank());
    for (int i = 0; i < 3; ++i) Frame();
    SignalMonitor monitor;
    ASSERT_TRUE(monitor.ok()) << monitor.Text();
    const std::string metadata = Player("Metadata");
    EXPECT_NE(metadata.find("string \"Lantern Rain\""), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("string \"Orrin\""), std::string::npos) << metadata;

    const double before = PositionSeconds();
    CommandResult r = RunWhilePlaying(Ask("org.mpris.MediaPlayer2.Player.Seek int64:10000000"));
    ASSERT_EQ(r.code, 0) << r.out;
    const double after = PositionSeconds();
    EXPECT_GT(after - before, 9.9);
    EXPECT_LT(after - before, 11.0);
    const double live = NumberIn(Player("Position"), "int64") * 1e-6;
    EXPECT_NEAR(live, PositionSeconds(), 0.5);
    EXPECT_EQ(monitor.Count("Seeked"), 1) << monitor.Text();

    r = RunWhilePlaying(Ask("org.mpris.MediaPlayer2.Player.SetPosition objpath:/org/nimbra/DuzAdar/track/0 int64:5000000"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NEAR(PositionSeconds(), 5.0, 0.5);
    r = RunWhilePlaying(Ask("org.mpris.MediaPlayer2.Player.Seek int64:-30000000"));
    EXPECT_LT(PositionSeconds(), 0.5) << "before the start is the start";
    EXPECT_EQ(monitor.Count("Seeked"), 3) << monitor.Text();
    EXPECT_EQ(application->GetSound().currentTrack(), 0);
    EXPECT_EQ(monitor.Count("PropertiesChanged"), 0) << "a seek is no change of state:\n" << monitor.Text();

    r = RunWhilePlaying(Ask("org.mpris.MediaPlayer2.Player.Seek int64:45000000"));
    EXPECT_EQ(application->GetSound().currentTrack(), 2) << "past the end: the next track that plays";
    EXPECT_LT(PositionSeconds(), 1.0);
    EXPECT_EQ(monitor.Count("PropertiesChanged", "Metadata"), 1) << monitor.Text();
    EXPECT_EQ(monitor.Count("Seeked"), 3) << monitor.Text();
    EXPECT_NE(Player("Metadata").find("string \"Open Horizon\""), std::string::npos);
}

// A Volume written is the music volume the Up and Down keys step, and the
// property follows it; during the intro the desktop's requests are dropped,
// as the keys are.
TEST_F(MediaPlayerTest, VolumeIsTheMusicVolumeAndIntroDropsRequests) {
    Start(Bank());
    SignalMonitor monitor;
    ASSERT_TRUE(monitor.ok()) << monitor.Text();
    CommandResult r = RunWhilePlaying(SetProperty("Volume", "double:0.5"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(application->GetSound().Volume(), 50);
    EXPECT_EQ(NumberIn(Player("Volume"), "double"), 0.5);
    EXPECT_EQ(monitor.Count("PropertiesChanged", "Volume"), 1) << monitor.Text();
    app::MediaRequests up;
    up.player.set(size_t(presentation::PlayerRequest::VolumeUp));
    application->TakeMediaRequests(up);
    Frame();
    EXPECT_EQ(application->GetSound().Volume(), 60) << "Up steps from the volume the desktop set";

    SetPlayer(false);
    const double before = PositionSeconds();
    RunWhilePlaying(SetProperty("Volume", "double:0.2") + " && " +
                    Ask("org.mpris.MediaPlayer2.Player.Seek int64:20000000"));
    EXPECT_EQ(application->GetSound().Volume(), 60);
    EXPECT_LT(PositionSeconds() - before, 2.0);
    SetPlayer(true);
    Frame();
    EXPECT_EQ(application->GetSound().Volume(), 60) << "dropped, not kept for later";
    EXPECT_LT(PositionSeconds() - before, 2.0);
    EXPECT_EQ(monitor.Count("Seeked"), 0) << monitor.Text();
}

// The artwork shows the archive's title logo, centred on the disk's colours;
// an archive without one gets the launcher's banner instead.
TEST_F(MediaPlayerTest, TheArtworkIsDrawnFromTheArchivesLogoOrTheBanner) {
    const resources::PictureAsset& logo = resources::PictureOf(resources::kArtworkPicture);
    const std::vector<uint32_t> orange(size_t(logo.width) * size_t(logo.height), 0xFFF08020);
    const std::string path = ::testing::TempDir() + "media_artwork_logo.rar";
    archive::PackOptions options;
    options.method = archive::PackMethod::Store;
    const std::vector<archive::PackMember> members = {
        {logo.member, testsupport::EncodePng(logo.width, logo.height, orange)}};
    ASSERT_TRUE(archive::PackArchiveToFile(path, members, options).ok());
    auto centreAndCorner = [](const std::vector<resources::ArtworkImage>& images) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        std::vector<uint32_t> argb;
        if (images.empty() || !png_image_begin_read_from_memory(&image, images[0].png.data(), images[0].png.size()))
            return std::pair<uint32_t, uint32_t>{};
        image.format = PNG_FORMAT_BGRA;
        argb.resize(size_t(image.width) * image.height);
        png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr);
        return std::pair{argb[argb.size() / 2 + image.width / 2], argb[0]};
    };
    application->SetArchivePath(path);
    const auto [centre, corner] = centreAndCorner(application->DrawArtwork());
    EXPECT_EQ(centre, 0xFFF08020u);
    EXPECT_EQ(corner, resources::kArtworkTopColour);

    app::Application withoutLogo;
    withoutLogo.SetArchivePath("/nonexistent/nimbra-test/nb.dat");
    const std::vector<resources::ArtworkImage> banner = withoutLogo.DrawArtwork();
    ASSERT_EQ(banner.size(), resources::kArtworkSides.size());
    const auto [bannerCentre, bannerCorner] = centreAndCorner(banner);
    EXPECT_NE(bannerCentre, 0xFFF08020u);
    EXPECT_NE(bannerCentre, resources::kArtworkTopColour);
    EXPECT_EQ(bannerCorner, resources::kArtworkTopColour);
}

// The screen saver is held while the show's music plays and let go when it
// stops, when the window is minimised and when the loop ends; the rule
// itself for every phase.
TEST(ScreenSaverTest, HeldOnlyWhileTheShowIsOnScreenAndMusicPlays) {
    using presentation::Phase;
    for (const Phase phase : {Phase::None, Phase::Intro, Phase::Player, Phase::Outro})
        for (const bool plays : {false, true})
            for (const bool shown : {false, true}) {
                SCOPED_TRACE(testing::Message() << "phase " << int(phase) << " plays " << plays << " shown " << shown);
                EXPECT_EQ(app::HoldsScreenSaver(phase, plays, shown), phase != Phase::None && plays && shown);
            }
}

TEST_F(MediaPlayerTest, TheLoopHoldsTheScreenSaverOnlyWhileMusicPlays) {
    Start(Bank());
    ASSERT_TRUE(SDL_IsScreenSaverEnabled()) << "nothing holds it before the show";
    app::ApplicationTesting::Input(*application).active = true;
    std::vector<bool> enabled;   // SDL's answer after each frame
    std::atomic<int> frames = 0;
    application->SetFrameObserver([&](app::Application& a) {
        enabled.push_back(SDL_IsScreenSaverEnabled());
        ++frames;
        if (frames == 6) {
            app::MediaRequests stop;
            stop.player.set(size_t(presentation::PlayerRequest::Stop));
            a.TakeMediaRequests(stop);
        }
        if (frames == 12) {
            app::MediaRequests play;
            play.player.set(size_t(presentation::PlayerRequest::Play));
            a.TakeMediaRequests(play);
        }
        if (frames == 18) PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    });
    // Minimised at frame 18, restored, then closed while the music plays.
    auto closing = std::async(std::launch::async, [&] {
        while (frames < 18) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const bool enabledWhileMinimised = SDL_IsScreenSaverEnabled();
        PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
        while (frames < 24) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        return enabledWhileMinimised;
    });
    application->Play();
    const bool enabledWhileMinimised = closing.get();
    ASSERT_GE(enabled.size(), 24u);
    EXPECT_FALSE(enabled[3]) << "held while the song plays";
    EXPECT_TRUE(enabled[10]) << "let go once stopped";
    EXPECT_FALSE(enabled[16]) << "held again when it plays on";
    EXPECT_TRUE(enabledWhileMinimised) << "let go while minimised";
    EXPECT_FALSE(enabled[22]) << "held again once restored";
    EXPECT_TRUE(SDL_IsScreenSaverEnabled()) << "let go when the loop ends";
}

}  // namespace
