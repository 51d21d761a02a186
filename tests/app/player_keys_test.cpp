// The player's keys through real SDL events: transport moves and volume
// steps in the player phase only, nothing with Alt, the outro's ramp from the
// volume the user left; F11 and Alt+Enter between full screen and window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app_fixture.h"
#include "app/core/application_testing.h"
#include "sound/sound_system_testing.h"
#include "archive/writer.h"
#include "xm/module_builder.h"
#include "log_capture.h"

namespace {

using apptest::AppTest;

using presentation::Phase;

// A bank of twelve 20-second modules in a stored archive.
std::string WriteBank() {
    std::vector<archive::PackMember> members;
    for (int i = 0; i < sound::kTrackCount; ++i) {
        xm::TestModuleOptions o;
        o.title = "track " + std::to_string(i);
        o.frequencyHz = 200.0 + 50.0 * i;
        o.seconds = 20.0;
        members.push_back({resources::kTracks[i].member, xm::BuildTestModule(o)});
    }
    // A name of this process's own: ctest runs these tests side by side.
    const std::string path = ::testing::TempDir() + "player_keys_bank-" + std::to_string(::getpid()) + ".rar";
    archive::PackOptions options;
    options.method = archive::PackMethod::Store;
    EXPECT_TRUE(archive::PackArchiveToFile(path, members, options).ok());
    return path;
}

class PlayerKeysTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Written once per process and removed when it ends.
        struct Bank {
            std::string path = WriteBank();
            ~Bank() { std::remove(path.c_str()); }
        };
        static const Bank bankFile;
        const std::string& bank = bankFile.path;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        app::Application& a = *application;
        testing_support::LogCapture captured;
        resources::AssetSource assets(bank.c_str(), "");
        ASSERT_TRUE(app::ApplicationTesting::Sound(a).InitSound(0, 44100, 0, assets));
        captured.Stop();
        app::ApplicationTesting::Sound(a).SetVolume(100);
        ASSERT_TRUE(app::ApplicationTesting::Sound(a).StartFirstTrack());
        a.SetClock([this] { return nowMs; });
        ASSERT_EQ(a.StartTimeMs(), 0.0f);   // the show began at 0 on the test clock
    }

    void SetPhase(Phase phase) {
        app::ApplicationTesting::Show(*application).SetPhase(phase, float(nowMs));
    }

    // The messages waiting, then one frame, as the main loop runs them.
    void Frame() {
        DispatchAll();
        application->RenderFrame();
    }
    // Pressed, one frame, released.
    void Press(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
        PushKey(SDL_KEYDOWN, key, mod);
        Frame();
        PushKey(SDL_KEYUP, key, mod);
        DispatchAll();
    }

    std::pair<bool, bool> State() const { return {application->GetSound().playing(), application->GetSound().stopped()}; }
    int Track() const { return application->GetSound().currentTrack(); }
    int Volume() const { return application->GetSound().Volume(); }

    uint32_t nowMs = 1000;   // one second into the intro
};

struct KeyCase {
    SDL_Keycode key;
    uint8_t vk;
    int track;                    // after the key, from track 0
    std::pair<bool, bool> state;  // (playing, stopped) after it, from (true, false)
    int volume;                   // after it, from 100
};

const KeyCase kKeyCases[] = {
    {SDLK_RIGHT, 0x27, 1, {true, false}, 100},      {SDLK_n, 0x4E, 1, {true, false}, 100},
    {SDLK_AUDIONEXT, 0xB0, 1, {true, false}, 100},  {SDLK_LEFT, 0x25, 11, {true, false}, 100},
    {SDLK_p, 0x50, 11, {true, false}, 100},         {SDLK_AUDIOPREV, 0xB1, 11, {true, false}, 100},
    {SDLK_SPACE, 0x20, 0, {false, true}, 100},      {SDLK_AUDIOPLAY, 0xB3, 0, {false, true}, 100},
    {SDLK_AUDIOSTOP, 0xB2, 0, {false, true}, 100},  {SDLK_DOWN, 0x28, 0, {true, false}, 90},
    {SDLK_UP, 0x26, 0, {true, false}, 100},
};

// However low the output stood before, the show begins at full volume.
TEST_F(PlayerKeysTest, TheShowBeginsAtFullVolume) {
    app::Application& a = *application;
    CreateDevice();
    app::ApplicationTesting::Sound(a).SetVolume(0);
    int volumeInFirstFrame = -1;
    a.SetFrameObserver([&](app::Application& app) {
        volumeInFirstFrame = app.GetSound().Volume();
        app::platform::PostQuitMessage(0);
    });
    PushWindowEvent(SDL_WINDOWEVENT_SHOWN);
    testing_support::LogCapture captured;
    a.BeginShow();
    captured.Stop();
    EXPECT_EQ(volumeInFirstFrame, 100);
}

TEST_F(PlayerKeysTest, EachKeyActsInThePlayerOnlyAndNeverWithAlt) {
    for (const KeyCase& c : kKeyCases) {
        for (Phase phase : {Phase::Intro, Phase::Player, Phase::Outro}) {
            for (Uint16 mod : {Uint16(KMOD_NONE), Uint16(KMOD_LALT)}) {
                SCOPED_TRACE(testing::Message() << "key " << SDL_GetKeyName(c.key) << ", phase " << int(phase)
                                                << (mod ? " with Alt" : ""));
                app::Application& a = *application;
                for (const sound::Track& t : a.GetSound().tracks()) sound::SoundSystemTesting::Output(app::ApplicationTesting::Sound(a)).StopChannel(t.music);
                app::ApplicationTesting::Sound(a).SetPlaylistForTesting(0, true, false);
                sound::SoundSystemTesting::Output(app::ApplicationTesting::Sound(a)).Start();
                sound::SoundSystemTesting::Output(app::ApplicationTesting::Sound(a)).PlayFromStart(a.GetSound().tracks()[0].music);
                app::ApplicationTesting::Sound(a).SetVolume(100);
                SetPhase(phase);

                PushKey(SDL_KEYDOWN, c.key, mod);
                Frame();
                // The key's entry follows the key as ever; with Alt it is left alone.
                EXPECT_EQ(a.Input().keys[c.vk], mod ? 0 : 1);
                const bool acts = phase == Phase::Player && !mod;
                EXPECT_EQ(Track(), acts ? c.track : 0);
                EXPECT_EQ(State(), acts ? c.state : std::make_pair(true, false));
                EXPECT_EQ(Volume(), acts ? c.volume : 100);
                // One press, one move: the frames after it, held or not, add nothing.
                Frame();
                PushKey(SDL_KEYUP, c.key, mod);
                Frame();
                EXPECT_EQ(a.Input().keys[c.vk], 0);
                EXPECT_EQ(Track(), acts ? c.track : 0);
                EXPECT_EQ(State(), acts ? c.state : std::make_pair(true, false));
            }
        }
    }
}

TEST_F(PlayerKeysTest, SpaceStopsWhatPlaysAndPlaysWhatIsStopped) {
    SetPhase(Phase::Player);
    app::Application& a = *application;
    Frame();
    ASSERT_TRUE(a.GetSound().IsPlaying());
    Press(SDLK_SPACE);
    EXPECT_EQ(State(), std::make_pair(false, true));
    EXPECT_FALSE(a.GetSound().output().IsRunning());
    EXPECT_FALSE(a.GetSound().IsPlaying());
    Press(SDLK_SPACE);
    EXPECT_EQ(State(), std::make_pair(true, false));
    EXPECT_TRUE(a.GetSound().output().IsRunning());
    EXPECT_TRUE(a.GetSound().output().IsActive(a.GetSound().tracks()[0].music));

    // The play button with the playlist running turns the advance off while
    // the music goes on: that still counts as playing, so Space stops it.
    app::ApplicationTesting::Show(a).SetClicked(sound::kPlayButton, true);
    Frame();
    app::ApplicationTesting::Show(a).SetClicked(sound::kPlayButton, false);
    ASSERT_EQ(State(), std::make_pair(false, false));
    Press(SDLK_SPACE);
    EXPECT_EQ(State(), std::make_pair(false, true));

    // Stopped twice by the button the output stays stopped: Space plays.
    app::ApplicationTesting::Show(a).SetClicked(sound::kStopButton, true);
    Frame();
    app::ApplicationTesting::Show(a).SetClicked(sound::kStopButton, false);
    ASSERT_EQ(State(), std::make_pair(false, false));
    ASSERT_FALSE(a.GetSound().output().IsRunning());
    Press(SDLK_SPACE);
    EXPECT_EQ(State(), std::make_pair(true, false));
    EXPECT_TRUE(a.GetSound().IsPlaying());
}

TEST_F(PlayerKeysTest, APressBetweenFramesCountsOnceAndAutoRepeatsNotAtAll) {
    SetPhase(Phase::Player);
    // Pressed and released before the frame: still one move.
    PushKey(SDL_KEYDOWN, SDLK_RIGHT);
    PushKey(SDL_KEYUP, SDLK_RIGHT);
    Frame();
    EXPECT_EQ(Track(), 1);
    // Held with the window system's repeats over several frames: one move.
    PushKey(SDL_KEYDOWN, SDLK_RIGHT);
    Frame();
    for (int i = 0; i < 3; ++i) {
        PushKey(SDL_KEYDOWN, SDLK_RIGHT, KMOD_NONE, 1);
        Frame();
    }
    EXPECT_EQ(Track(), 2);
    EXPECT_EQ(application->Input().keys[0x27], 1);
}

// A press shorter than a frame: the window system delivers the button or
// key going down and up again before the next frame. That frame sees it
// down, exactly as if it had been held over it, and the next frame no more.
TEST_F(PlayerKeysTest, AClickOrEscapeReleasedBeforeTheFrameStillCounts) {
    CreateDevice();
    SetPhase(Phase::Player);
    const resources::ButtonAsset& next = resources::kButtons[sound::kNextButton];
    app::ApplicationTesting::Input(*application).mouseX = (next.left + next.right) / 2;
    app::ApplicationTesting::Input(*application).mouseY = (next.top + next.bottom) / 2;
    for (int click = 1; click <= 3; ++click) {
        nowMs += 500;
        PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
        PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
        Frame();   // the button registers the click...
        nowMs += 33;
        Frame();   // ...which the transport takes in the next frame
        EXPECT_EQ(Track(), click);
        EXPECT_FALSE(application->Input().mouseDown);
    }
    // One frame only: later frames, however far apart, see the button up.
    for (int i = 0; i < 3; ++i) {
        nowMs += 500;
        Frame();
    }
    EXPECT_EQ(Track(), 3);

    PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
    PushKey(SDL_KEYUP, SDLK_ESCAPE);
    Frame();
    EXPECT_TRUE(application->GetShow().OutroActive());
    EXPECT_EQ(application->Input().keys[0x1B], 0);
}

// Held state is untouched: a button held over frames clicks every 0.2 s,
// and nothing more once it is released; Escape tapped during the intro is
// gone by the time the player screen comes.
TEST_F(PlayerKeysTest, HeldButtonsStillRepeatAndATapDoesNotOutliveItsFrame) {
    CreateDevice();
    SetPhase(Phase::Intro);
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
    PushKey(SDL_KEYUP, SDLK_ESCAPE);
    Frame();
    SetPhase(Phase::Player);
    Frame();
    EXPECT_TRUE(application->GetShow().PlayerActive()) << "the intro's Escape started the outro later";

    const resources::ButtonAsset& next = resources::kButtons[sound::kNextButton];
    app::ApplicationTesting::Input(*application).mouseX = next.left;
    app::ApplicationTesting::Input(*application).mouseY = next.top;
    nowMs += 1000;
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    // Half a second held at 30 frames a second: clicks at 0, 0.2 and 0.4 s.
    for (int i = 0; i < 15; ++i) {
        Frame();
        nowMs += 1000 / 30;
    }
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    for (int i = 0; i < 15; ++i) {
        Frame();
        nowMs += 1000 / 30;
    }
    EXPECT_EQ(Track(), 3);
}

TEST_F(PlayerKeysTest, KeyAndButtonInOneFrameBothGoThroughTheTransport) {
    SetPhase(Phase::Player);
    // The previous button's click from the last frame and the Right key: the
    // transport takes previous, then next, as for two buttons.
    app::ApplicationTesting::Show(*application).SetClicked(sound::kPreviousButton, true);
    PushKey(SDL_KEYDOWN, SDLK_RIGHT);
    Frame();
    EXPECT_EQ(Track(), 0);
    EXPECT_EQ(State(), std::make_pair(true, false));
}

TEST_F(PlayerKeysTest, VolumeStepsByTenBetweenZeroAndHundred) {
    SetPhase(Phase::Player);
    const std::pair<SDL_Keycode, int> steps[] = {
        {SDLK_DOWN, 90}, {SDLK_DOWN, 80}, {SDLK_UP, 90}, {SDLK_UP, 100}, {SDLK_UP, 100},
    };
    for (const auto& [key, want] : steps) {
        Press(key);
        EXPECT_EQ(Volume(), want);
    }
    for (int i = 0; i < 12; ++i) Press(SDLK_DOWN);
    EXPECT_EQ(Volume(), 0);
    Press(SDLK_UP);
    EXPECT_EQ(Volume(), 10);
}

class OutroRampTest : public PlayerKeysTest {
protected:
    // Escape in the player, then the volume at every 10 ms of the ramp.
    std::vector<std::pair<float, int>> Ramp() {
        SetPhase(Phase::Player);
        PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
        Frame();
        PushKey(SDL_KEYUP, SDLK_ESCAPE);
        EXPECT_TRUE(application->GetShow().OutroActive());
        const uint32_t start = nowMs;
        std::vector<std::pair<float, int>> ramp;
        for (uint32_t ms = 15000; ms < 20000; ms += 10) {
            nowMs = start + ms;
            Frame();
            ramp.emplace_back(application->GetShow().OutroElapsed(), Volume());
        }
        return ramp;
    }
};

TEST_F(OutroRampTest, FromTheDefaultVolumeTheRampIsHundredDownToZero) {
    const auto ramp = Ramp();
    for (const auto& [u, volume] : ramp) EXPECT_EQ(volume, int(100 - (u - 15) * 20)) << "u " << u;
    EXPECT_EQ(ramp.front().second, 100);
    EXPECT_EQ(ramp.back().second, 0);
}

TEST_F(OutroRampTest, FromALoweredVolumeTheRampStartsThereAndStillEndsAtZero) {
    SetPhase(Phase::Player);
    for (int i = 0; i < 5; ++i) Press(SDLK_DOWN);
    ASSERT_EQ(Volume(), 50);
    const auto ramp = Ramp();
    EXPECT_EQ(ramp.front().second, 50);
    for (size_t i = 1; i < ramp.size(); ++i) EXPECT_LE(ramp[i].second, ramp[i - 1].second);
    for (const auto& [u, volume] : ramp) EXPECT_NEAR(volume, 50 - (u - 15) * 10, 1.0) << "u " << u;
    EXPECT_EQ(ramp.back().second, 0);
    // Up and Down do nothing in the outro.
    Press(SDLK_UP);
    EXPECT_EQ(Volume(), 0);
}

// --- Window and full screen --------------------------------------------------

class WindowModeTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        CreateDevice();
        DispatchAll();
        app::ApplicationTesting::Input(*application).active = true;
    }
    std::pair<int, int> Size() const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window->Handle(), &w, &h);
        return {w, h};
    }
    std::pair<int, int> MouseAt(int x, int y) {
        PushMouseMove(x, y);
        DispatchAll();
        return {application->Input().mouseX, application->Input().mouseY};
    }
    app::platform::WindowMode Mode() const { return app::platform::WindowModeOf(window->Handle()); }
};

TEST(WindowedSize, TwiceThePictureOrWhatFitsTheDesktop) {
    struct Case {
        int usableW, usableH, w, h;
    };
    const Case cases[] = {
        {1920, 1080, 1280, 960}, {1280, 960, 1280, 960}, {2560, 1400, 1280, 960},
        {1920, 1040, 1280, 960}, {1366, 728, 970, 728},  {1024, 768, 1024, 768},
        {1280, 900, 1200, 900},  {0, 0, 640, 480},
    };
    for (const Case& c : cases) {
        app::platform::WindowSize s = app::platform::WindowedSize(c.usableW, c.usableH);
        EXPECT_EQ(s.width, c.w) << c.usableW << "x" << c.usableH;
        EXPECT_EQ(s.height, c.h) << c.usableW << "x" << c.usableH;
    }
}

TEST_F(WindowModeTest, F11AndAltEnterToggleAndTheMouseMapsToThePictureInBothModes) {
    ASSERT_EQ(Mode(), app::platform::WindowMode::FullScreen);
    const auto full = Size();
    // The centre of the screen is the centre of the picture.
    EXPECT_EQ(MouseAt(full.first / 2, full.second / 2), std::make_pair(320, 240));

    PushKey(SDL_KEYDOWN, SDLK_F11);
    PushKey(SDL_KEYDOWN, SDLK_F11, KMOD_NONE, 1);   // a held key's repeat: no second toggle
    DispatchAll();
    EXPECT_EQ(Mode(), app::platform::WindowMode::Window);
    EXPECT_EQ(application->Input().keys[0x7A], 1) << "F11 is a key like any other for `keys`";
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    const app::platform::WindowSize want = app::platform::WindowedSize(usable.w, usable.h);
    EXPECT_EQ(Size(), std::make_pair(want.width, want.height));

    // The user makes the window wide: the picture sits between bars.
    SDL_SetWindowSize(window->Handle(), 800, 480);
    DispatchAll();
    ASSERT_EQ(Size(), std::make_pair(800, 480));
    EXPECT_EQ(MouseAt(80, 0), std::make_pair(0, 0));
    EXPECT_EQ(MouseAt(400, 240), std::make_pair(320, 240));
    EXPECT_EQ(MouseAt(719, 479), std::make_pair(639, 479));
    EXPECT_EQ(MouseAt(10, 100), std::make_pair(0, 100)) << "a bar holds to the picture's edge";

    PushKey(SDL_KEYUP, SDLK_F11);
    PushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
    DispatchAll();
    EXPECT_EQ(Mode(), app::platform::WindowMode::FullScreen);
    EXPECT_EQ(Size(), full);
    EXPECT_EQ(application->Input().keys[0x0D], 0) << "Enter with Alt leaves `keys` alone";
    EXPECT_EQ(MouseAt(full.first / 2, full.second / 2), std::make_pair(320, 240));

    // Alt+Enter again to the window; Enter alone does not toggle.
    PushKey(SDL_KEYUP, SDLK_RETURN, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
    DispatchAll();
    EXPECT_EQ(Mode(), app::platform::WindowMode::Window);
    PushKey(SDL_KEYUP, SDLK_RETURN, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDLK_RETURN);
    DispatchAll();
    EXPECT_EQ(Mode(), app::platform::WindowMode::Window);
    EXPECT_EQ(application->Input().keys[0x0D], 1);
}

TEST_F(WindowModeTest, StartsInTheWindowModeWhenAskedTo) {
    auto windowed = app::platform::MainWindow::Create(app::platform::WindowMode::Window);
    ASSERT_TRUE(windowed && windowed->Handle());
    EXPECT_EQ(app::platform::WindowModeOf(windowed->Handle()), app::platform::WindowMode::Window);
    EXPECT_TRUE(SDL_GetWindowFlags(windowed->Handle()) & SDL_WINDOW_RESIZABLE);
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    const app::platform::WindowSize want = app::platform::WindowedSize(usable.w, usable.h);
    int w = 0, h = 0;
    SDL_GetWindowSize(windowed->Handle(), &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(want.width, want.height));
}

}  // namespace
