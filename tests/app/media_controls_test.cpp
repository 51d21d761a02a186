// The media controls on a session bus of the test's own (dbus-daemon), asked
// by dbus-send as a desktop would: requests come out of Service, the state
// put in is what the bus answers, a missing bus costs one log line, and a
// minimised player still answers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "app/media_controls.h"
#include "app_fixture.h"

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
CommandResult RunWhileServing(MediaControls& controls, const std::string& command,
                              presentation::PlayerRequests& asked) {
    auto pending = std::async(std::launch::async, [&] { return RunShell(command); });
    while (pending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) asked |= controls.Service();
    asked |= controls.Service();
    return pending.get();
}

TEST(MediaControlsTest, WithoutASessionBusOneLogLineAndNoControls) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nimbra-test-bus", 1);
    testing::internal::CaptureStderr();
    std::unique_ptr<MediaControls> controls = MediaControls::Connect();
    const std::string log = testing::internal::GetCapturedStderr();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(controls);
    EXPECT_EQ(log.rfind("MediaControls: no session bus (", 0), 0u) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
}

TEST(MediaControlsTest, MethodsBecomeRequestsAndTheStateIsWhatTheBusAnswers) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon could not start";
    testing::internal::CaptureStderr();
    std::unique_ptr<MediaControls> controls = MediaControls::Connect();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MediaControls::Bus(org.mpris.MediaPlayer2.nimbra)\n");
    ASSERT_TRUE(controls);

    app::MediaState state;
    state.status = app::PlaybackStatus::Paused;
    state.track = 4;
    state.title = "'Across the Dunes'  by Orrin";
    state.lengthUs = 93'500'000;
    controls->Publish(state);

    presentation::PlayerRequests asked;
    CommandResult r = RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2.Player", "PlaybackStatus"), asked);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("string \"Paused\""), std::string::npos) << r.out;
    r = RunWhileServing(*controls, GetProperty("org.mpris.MediaPlayer2.Player", "Metadata"), asked);
    EXPECT_NE(r.out.find("string \"'Across the Dunes'  by Orrin\""), std::string::npos) << r.out;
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
        asked.reset();
        r = RunWhileServing(*controls, Ask(std::string("org.mpris.MediaPlayer2.Player.") + method), asked);
        EXPECT_EQ(r.code, 0) << method << ": " << r.out;
        presentation::PlayerRequests want;
        want.set(size_t(request));
        EXPECT_EQ(asked, want) << method;
    }
    // Taken once: the next look has nothing.
    EXPECT_TRUE(controls->Service().none());
}

class MinimisedTest : public apptest::AppTest {};

TEST_F(MinimisedTest, AMinimisedPlayerStillAnswersTheBus) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon could not start";
    testing::internal::CaptureStderr();
    application->mediaControls = MediaControls::Connect();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(application->mediaControls);
    int frames = 0;
    application->frameObserver = [&](app::Application&) { ++frames; };
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    // Asked while the loop waits for the window system; the close follows the answer.
    auto asking = std::async(std::launch::async, [&] {
        CommandResult r = RunShell(GetProperty("org.mpris.MediaPlayer2.Player", "PlaybackStatus"));
        PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        return r;
    });
    testing::internal::CaptureStderr();
    application->Play();
    testing::internal::GetCapturedStderr();
    const CommandResult r = asking.get();
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(r.code, 0) << r.out;
    // No sound output is open here: the output does not run.
    EXPECT_NE(r.out.find("string \"Paused\""), std::string::npos) << r.out;
}

}  // namespace
