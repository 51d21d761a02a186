// The module bank, the playlist with its buttons and the bass level, on an
// offline output fed from a real archive file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "xm/module_builder.h"
#include "sound/sound_system.h"
#include "sound/sound_system_testing.h"
#include "test_support.h"

namespace {

using sound::SoundSystem;
using sound::TransportClicks;

// A rate that divides evenly by the test's 30 frames a second: 44100 / 30 = 1470 sample frames, so
// one player frame is exactly 1/30 s of sound and the positions checked below can be counted in
// frames.
constexpr int kRate = 44100;
// The click sets are filled by position, in the order Stop, Play, Previous, Next; a reordered
// TransportClicks would silently change which button each constant presses.
constexpr TransportClicks kNone{};
constexpr TransportClicks kStop{true, false, false, false};
constexpr TransportClicks kPlay{false, true, false, false};
constexpr TransportClicks kPrevious{false, false, true, false};
constexpr TransportClicks kNext{false, false, false, true};

// The pitch rises with the index, from 200 Hz for track 0 to 750 Hz for track 11, so no two
// modules of a bank hold the same sound.
std::vector<uint8_t> TrackModule(int index, double seconds) {
    xm::TestModuleOptions o;
    o.title = "track " + std::to_string(index);
    o.frequencyHz = 200.0 + 50.0 * index;
    o.seconds = seconds;
    return xm::BuildTestModule(o);
}

// An archive holding the bank's members; `skip` are left out, `junk` hold
// bytes that are no module.
std::string WriteBank(const std::string& name, double seconds, std::vector<int> skip = {}, std::vector<int> junk = {}) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    for (int i = 0; i < sound::kTrackCount; ++i) {
        // A skipped index has no member in the archive, while a junk one is stored under its
        // proper member name with bytes that do not load. The two reach a failed track by
        // different routes, and tests use both.
        if (std::find(skip.begin(), skip.end(), i) != skip.end()) continue;
        bool bad = std::find(junk.begin(), junk.end(), i) != junk.end();
        members.emplace_back(resources::kTracks[i].member, bad ? std::vector<uint8_t>(3000, 0x5A) : TrackModule(i, seconds));
    }
    std::string path = soundtest::TempPath(name);
    soundtest::WriteFile(path, soundtest::StoredRar(members));
    return path;
}

// Sets up an offline SoundSystem with a bank and the first track started, then lets a test drive
// it frame by frame. Time moves only through Frame, so the results do not depend on the speed of
// the machine.
struct Disk {
    SoundSystem sys{SoundSystem::Mode::Offline};

    explicit Disk(const std::string& archive, uint32_t soundFlags = 0) {
        // The asset source lives only until the constructor returns, so the modules have to be
        // loaded during InitSound.
        resources::AssetSource assets(archive.c_str(), "");
        EXPECT_TRUE(sys.InitSound(0, kRate, soundFlags, assets));
        sys.SetVolume(100);
        sys.StartFirstTrack();
    }
    // One player frame at 30 frames a second: the transport step, then the
    // sound that plays until the next frame.
    void Frame(const TransportClicks& clicks = kNone) {
        // The transport step comes before the rendering, so a track started by a click already
        // stands at 1/30 s when Frame returns, not at 0. The position checks rely on this order.
        sys.UpdateTransport(clicks);
        soundtest::RenderFrames(sound::SoundSystemTesting::Output(sys), kRate / 30);
    }
    bool Active(int track) const { return sys.output().IsActive(sys.tracks()[track].music); }
    std::vector<int> ActiveTracks() const {
        std::vector<int> active;
        for (int i = 0; i < sound::kTrackCount; ++i)
            if (Active(i)) active.push_back(i);
        return active;
    }
    double Seconds(int track) const {
        sound::output::Position p;
        sys.output().GetPosition(sys.tracks()[track].music, p);
        return p.seconds;
    }
    // The pair is (playing, stopped), the same order as in the expected values of the tests.
    std::pair<bool, bool> State() const { return {sys.playing(), sys.stopped()}; }
};

TEST(SoundSystem, BankHasEveryTitleAndNoModulesWithoutTheArchive) {
    soundtest::LogCapture log;
    SoundSystem sys(SoundSystem::Mode::Offline);
    resources::AssetSource assets1("/nonexistent/nb.dat", "");
    ASSERT_TRUE(sys.InitSound(0, kRate, 0, assets1));
    EXPECT_EQ(log.lines().front(), "<hr>InitSound:");
    // Compare the reverb case in LoadsEveryMemberAndKeepsGoingPastBadOnes, which expects 0x2081:
    // the two values differ only in the bit 0x80.
    EXPECT_EQ(sys.musicFlags(), 0x2001u);
    const char* titles[] = {"'Lantern Rain'  by Orrin",    "'Tick...tock...'  by Orrin", "'Open Horizon'  by Orrin",
                            "'Drifted Far'  by Orrin",     "'Across the Dunes'  by Orrin", "'Night Harbour'  by Orrin",
                            "'Waiting for Thaw'  by Orrin", "'Pulsar'  by Bexley",       "'Seedling'  by Bexley",
                            "'Moonlit '  by Bexley",       "'Cantara'  by Tamsin",       "'Withered Bloom'  by Tamsin"};
    for (int i = 0; i < sound::kTrackCount; ++i) {
        EXPECT_EQ(sys.tracks()[i].music, 0u) << i;
        ASSERT_NE(sys.tracks()[i].title, nullptr) << i;
        EXPECT_STREQ(sys.tracks()[i].title, titles[i]);
    }
    EXPECT_TRUE(sys.output().IsRunning()) << "the output is started even with no module";
    EXPECT_EQ(log.lines().size(), 13u) << "the section line and one line per track";
}

// Two ways for the output to refuse: a device number that is not there, and a mixing rate of 0 on
// an offline output. One log capture spans both calls, which is why each line is expected twice at
// the end.
TEST(SoundSystem, InitSoundFailsWithFailedWhenTheOutputCannotOpen) {
    // The variable stays set for the rest of the process. The other systems in these tests are
    // built in Offline mode.
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
    soundtest::LogCapture log;
    SoundSystem device;
    resources::AssetSource assets2("/nonexistent/nb.dat", "");
    EXPECT_FALSE(device.InitSound(99, kRate, 0, assets2));
    EXPECT_TRUE(log.Contains("FAILED!"));
    SoundSystem offline(SoundSystem::Mode::Offline);
    resources::AssetSource assets3("/nonexistent/nb.dat", "");
    EXPECT_FALSE(offline.InitSound(0, 0, 0, assets3));
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), "FAILED!"), 2);
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), "<hr>InitSound:"), 2);
}

TEST(SoundSystem, LoadsEveryMemberAndKeepsGoingPastBadOnes) {
    // Track 4 is absent and track 7 is junk; both must end with handle 0 and keep their title, and
    // InitSound must still succeed and load the tracks after them.
    auto archive = WriteBank("partial.rar", 2.0, {4}, {7});
    SoundSystem sys(SoundSystem::Mode::Offline);
    resources::AssetSource assets4(archive.c_str(), "");
    ASSERT_TRUE(sys.InitSound(0, kRate, sound::kSoundFlagReverb, assets4));
    EXPECT_EQ(sys.musicFlags(), 0x2081u);
    for (int i = 0; i < sound::kTrackCount; ++i) {
        EXPECT_EQ(sys.tracks()[i].music == 0, i == 4 || i == 7) << i;
        EXPECT_STREQ(sys.tracks()[i].title, resources::kTracks[i].title);
    }
    // With the reverb chosen every module rings on after it is stopped.
    sys.StartFirstTrack();
    soundtest::Render(sound::SoundSystemTesting::Output(sys), 0.3);
    // Only 0.3 s of the 2 s module has been played, so it is this call that ends the sound and not
    // the end of the song.
    sound::SoundSystemTesting::Output(sys).StopChannel(sys.tracks()[0].music);
    auto after = soundtest::Render(sound::SoundSystemTesting::Output(sys), 0.5);
    // The first 4410 frames (0.1 s) after the stop are left out and the remaining 0.4 s measured,
    // so a brief fade at the stop is not enough to pass.
    EXPECT_GT(soundtest::Rms(soundtest::Left(after, kRate / 10)), 0.001f);
}

// The six cases follow one rule: Stop clears playing and flips stopped, Play flips playing and
// clears stopped, and the output runs after Play but not after Stop. For example, Stop pressed in
// (false, true) gives (false, false), and the output stays halted.
TEST(SoundSystem, TransportTableOfStopAndPlay) {
    auto archive = WriteBank("table.rar", 20.0);
    struct Case {
        std::pair<bool, bool> before;
        TransportClicks click;
        std::pair<bool, bool> after;
        bool outputRuns;
    };
    const Case cases[] = {
        {{true, false}, kStop, {false, true}, false},  {{true, false}, kPlay, {false, false}, true},
        {{false, true}, kStop, {false, false}, false}, {{false, true}, kPlay, {true, false}, true},
        {{false, false}, kStop, {false, true}, false}, {{false, false}, kPlay, {true, false}, true},
    };
    for (const auto& c : cases) {
        Disk d(archive);
        d.Frame();
        // Sets the flags directly instead of clicking through to them, after one frame in which
        // module 0 has already sounded.
        d.sys.SetPlaylistForTesting(0, c.before.first, c.before.second);
        d.Frame(c.click);
        EXPECT_EQ(d.State(), c.after);
        EXPECT_EQ(d.sys.output().IsRunning(), c.outputRuns);
        EXPECT_EQ(d.sys.currentTrack(), 0);
        // Stop halts the current module; Play plays it on from where it was.
        EXPECT_EQ(d.Active(0), c.click == kPlay);
        // One frame before the click and one with it make 2/30 s, about 0.067. A module started
        // again from the top would stand at 1/30 s, about 0.033, which is well outside the
        // tolerance of 0.005.
        if (c.click == kPlay) {
            EXPECT_NEAR(d.Seconds(0), 2.0 / 30, 0.005);
        }
    }
}

// Modules of 20 s cannot end within these few frames, so each change of track comes from a click
// and not from the auto-advance.
TEST(SoundSystem, NextAndPreviousWrapAroundAndStartFromTheTop) {
    Disk d(WriteBank("wrap.rar", 20.0));
    d.Frame();
    d.Frame(kPrevious);
    EXPECT_EQ(d.sys.currentTrack(), 11);
    EXPECT_EQ(d.ActiveTracks(), std::vector<int>{11});
    EXPECT_NEAR(d.Seconds(11), 1.0 / 30, 0.005);
    d.Frame(kNext);
    EXPECT_EQ(d.sys.currentTrack(), 0);
    EXPECT_EQ(d.ActiveTracks(), std::vector<int>{0});
    // Track 0 had already played one frame before Previous, so going on from there would give 2/30
    // s; 1/30 s shows the restart.
    EXPECT_NEAR(d.Seconds(0), 1.0 / 30, 0.005) << "track 0 starts again from its top";
    d.Frame(kNext);
    EXPECT_EQ(d.sys.currentTrack(), 1);
    EXPECT_EQ(d.State(), std::make_pair(true, false)) << "Previous and Next leave the flags alone";
}

// A seek moves the current track only, wherever the playlist stands, and
// fails for a track whose module did not load.
TEST(SoundSystem, SeekCurrentMovesOnlyTheCurrentTrack) {
    Disk d(WriteBank("seek.rar", 20.0, {}, {3}));
    d.Frame();
    d.Frame(kNext);
    d.Frame(kNext);
    ASSERT_EQ(d.sys.currentTrack(), 2);
    ASSERT_TRUE(d.sys.SeekCurrent(12.5));
    EXPECT_NEAR(d.Seconds(2), 12.5, 0.02) << "to the module's row";
    d.Frame();
    // It plays on from there (the position moves on by the frame, to the
    // mixer's step).
    EXPECT_GT(d.Seconds(2), 12.5);
    EXPECT_LT(d.Seconds(2), 12.5 + 0.1);
    EXPECT_EQ(d.ActiveTracks(), std::vector<int>{2});
    d.Frame(kNext);
    // The track without a module is still current here because the auto-advance is decided at the
    // start of a transport step, before the click is handled. One more frame would move the
    // playlist on to track 4.
    ASSERT_EQ(d.sys.currentTrack(), 3);
    EXPECT_FALSE(d.sys.SeekCurrent(1.0)) << "track 3 has no module";
}

// A module of 0.2 s lasts about six frames. The loop allows 12 * 12 = 144 frames for the twelve
// changes, twice what they need, so a playlist that hangs fails the comparison instead of looping
// forever.
TEST(SoundSystem, AutoAdvanceFollowsEndedTracksAndWrapsAfterTheLast) {
    Disk d(WriteBank("advance.rar", 0.2));
    std::vector<int> order;
    for (int frame = 0; frame < 12 * 12 && order.size() < 13; ++frame) {
        // Notes a track only when it differs from the last one noted, so the many frames spent on
        // one track leave a single entry and the second 0 marks the wrap.
        if (order.empty() || order.back() != d.sys.currentTrack()) order.push_back(d.sys.currentTrack());
        d.Frame();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
}

TEST(SoundSystem, AutoAdvancePassesFailedTracksOnePerFrame) {
    Disk d(WriteBank("holes.rar", 20.0, {3, 4}, {5}));
    // Two clicks lead from track 0 to track 2, the last good one before the gap of 3, 4 and 5.
    d.Frame(kNext);
    d.Frame(kNext);
    d.Frame();
    EXPECT_EQ(d.sys.currentTrack(), 2);
    sound::SoundSystemTesting::Output(d.sys).StopChannel(d.sys.tracks()[2].music);   // as if track 2 had ended
    // A failed track becomes current but is not active, so the next step takes it for ended and
    // moves on. Leaving track 2 and passing three holes therefore takes four frames, and the
    // playlist then rests on track 6, which sounds.
    d.Frame();
    EXPECT_EQ(d.sys.currentTrack(), 3);
    d.Frame();
    EXPECT_EQ(d.sys.currentTrack(), 4);
    d.Frame();
    EXPECT_EQ(d.sys.currentTrack(), 5);
    d.Frame();
    EXPECT_EQ(d.sys.currentTrack(), 6);
    d.Frame();
    EXPECT_EQ(d.sys.currentTrack(), 6);
    EXPECT_EQ(d.ActiveTracks(), std::vector<int>{6});
}

// With nothing active, each step advances by one: frame 1 stands on track 1, frame 12 is back on
// track 0 and frame 13 on track 1. A step that skipped all the failed tracks in one go would not
// return here.
TEST(SoundSystem, NoBankAtAllCyclesOneTrackPerFrame) {
    Disk d("/nonexistent/nb.dat");
    for (int frame = 1; frame <= 13; ++frame) {
        d.Frame();
        EXPECT_EQ(d.sys.currentTrack(), frame % 12);
    }
}

TEST(SoundSystem, PreviousAndNextAfterStopPlayWhileTheOutputStaysStopped) {
    Disk d(WriteBank("afterstop.rar", 20.0));
    d.Frame();
    d.Frame(kStop);
    d.Frame(kNext);
    EXPECT_EQ(d.sys.currentTrack(), 1);
    EXPECT_FALSE(d.sys.output().IsRunning());
    EXPECT_EQ(d.ActiveTracks(), std::vector<int>{1});
    EXPECT_EQ(d.Seconds(1), 0.0) << "nothing advances while the output is stopped";
    // Two steps back from track 1 go through 0 and wrap to 11; the stopped output does not keep
    // the playlist from moving.
    d.Frame(kPrevious);
    d.Frame(kPrevious);
    EXPECT_EQ(d.sys.currentTrack(), 11);
    EXPECT_EQ(d.ActiveTracks(), std::vector<int>{11});
    EXPECT_EQ(d.State(), std::make_pair(false, true));
    d.Frame(kPlay);
    EXPECT_TRUE(d.sys.output().IsRunning());
    EXPECT_EQ(d.State(), std::make_pair(true, false));
    // The frames rendered while the output was stopped did not move the module, so only the frame
    // of the Play click counts.
    EXPECT_NEAR(d.Seconds(11), 1.0 / 30, 0.005);
}

TEST(SoundSystem, PlayTurnsAutoAdvanceOffUntilPressedAgain) {
    Disk d(WriteBank("playoff.rar", 0.3));
    // The playlist starts out playing, so the first Play turns the flag off. Only the following of
    // further tracks ends; the output and the current module go on.
    d.Frame(kPlay);
    EXPECT_EQ(d.State(), std::make_pair(false, false));
    EXPECT_TRUE(d.Active(0)) << "the current module plays on";
    // Twenty frames are 0.67 s, well past the 0.3 s of the module, so the song has certainly run
    // out.
    for (int i = 0; i < 20; ++i) d.Frame();
    EXPECT_FALSE(d.Active(0));
    EXPECT_EQ(d.sys.currentTrack(), 0) << "no other module follows";
    EXPECT_TRUE(d.ActiveTracks().empty());
    d.Frame(kPlay);
    EXPECT_EQ(d.State(), std::make_pair(true, false));
    // A single frame after the second Play is enough to reach track 1: the module that had run out
    // is not played through again first.
    d.Frame();
    EXPECT_EQ(d.sys.currentTrack(), 1);
    EXPECT_EQ(d.ActiveTracks(), std::vector<int>{1});
}

TEST(SoundSystem, StopTwiceThenPlayRestartsTheCurrentModule) {
    Disk d(WriteBank("stoptwice.rar", 20.0));
    d.Frame();
    d.Frame(kStop);
    d.Frame(kStop);
    EXPECT_EQ(d.State(), std::make_pair(false, false));
    EXPECT_FALSE(d.sys.output().IsRunning());
    EXPECT_TRUE(d.ActiveTracks().empty());
    // No module is active, yet the playlist must stay on track 0: the auto-advance depends on the
    // playing flag, which Stop has cleared.
    for (int i = 0; i < 5; ++i) d.Frame();
    EXPECT_EQ(d.sys.currentTrack(), 0);
    d.Frame(kPlay);
    EXPECT_EQ(d.State(), std::make_pair(true, false));
    EXPECT_EQ(d.ActiveTracks(), std::vector<int>{0});
}

// The step first advances from the ended track 0 to 1, and Next then leads from 1 to 2. With the
// click handled first, Next would start track 1, nothing would be left to advance, and the
// playlist would end on 1.
TEST(SoundSystem, ButtonInTheFrameOfAnAutoAdvanceActsOnTheNewTrack) {
    Disk d(WriteBank("sameframe.rar", 20.0));
    d.Frame();
    sound::SoundSystemTesting::Output(d.sys).StopChannel(d.sys.tracks()[0].music);   // track 0 has ended
    d.Frame(kNext);
    EXPECT_EQ(d.sys.currentTrack(), 2);
    EXPECT_EQ(d.ActiveTracks(), std::vector<int>{2});
}

TEST(SoundSystem, SpectrumLevelFollowsTheBass) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    xm::TestModuleOptions bass;
    bass.frequencyHz = 60.0;
    bass.wave = xm::Waveform::Square;
    bass.channels = 4;
    bass.seconds = 0.6;
    members.emplace_back(resources::kTracks[0].member, xm::BuildTestModule(bass));
    // The options are reused, so the second module differs from the first only in its single
    // channel and low volume; pitch and waveform stay the same, and a difference in level can only
    // come from loudness.
    bass.channels = 1;
    bass.volume = 2;
    members.emplace_back(resources::kTracks[1].member, xm::BuildTestModule(bass));
    auto path = soundtest::TempPath("bass.rar");
    soundtest::WriteFile(path, soundtest::StoredRar(members));

    Disk d(path);
    float t = 30.0f;
    d.sys.UpdateSpectrumLevel(t);
    EXPECT_EQ(d.sys.lastSpectrumTime(), 30.0f) << "the first player frame reads at once";
    EXPECT_EQ(d.sys.spectrumLevel(), 0.0f) << "nothing has been mixed yet";
    d.Frame();
    d.Frame();
    t += 2.0f / 30;
    d.sys.UpdateSpectrumLevel(t);
    const float loud = d.sys.spectrumLevel();
    EXPECT_GT(loud, 255.0f) << "a loud bass tone saturates the band";
    float sum = 0.0f;
    // Adds the eight lowest bins from the top one down. The exact comparison below depends on that
    // order, since float additions in another order may round differently.
    for (int i = 7; i >= 0; --i) sum += d.sys.spectrum()[i];
    EXPECT_EQ(loud, sum * 100.0f);

    d.Frame();
    // The local t is left unchanged, so the later step of 0.1 s is counted from the last actual
    // read.
    d.sys.UpdateSpectrumLevel(t + 1.0f / 30);
    EXPECT_EQ(d.sys.spectrumLevel(), loud) << "1/30 s later there is no new read";

    // Track 1 plays the same tone very softly.
    d.Frame(kNext);
    d.Frame();
    t += 0.1f;
    d.sys.UpdateSpectrumLevel(t);
    EXPECT_GT(d.sys.spectrumLevel(), 0.0f);
    EXPECT_LT(d.sys.spectrumLevel(), 0.1f * loud);

    // A stopped output: the level is still computed every frame, and the
    // stopped module gives silence.
    d.Frame(kStop);
    d.Frame();
    t += 0.1f;
    d.sys.UpdateSpectrumLevel(t);
    EXPECT_EQ(d.sys.spectrumLevel(), 0.0f);
}

// At most 20 reads a second: a read is due once 0.05 s have passed since the
// last, not a moment before. Near the clock's start the differences are exact.
TEST(SoundSystem, TheSpectrumIsReadOnceFiftyMillisecondsHavePassed) {
    SoundSystem sys{SoundSystem::Mode::Offline};
    struct Step {
        float t;
        float lastReadAfter;
    };
    // The steps share one system, so the time of the last read carries over from row to row. In
    // the last row 0.1f is exactly twice 0.05f, which makes the difference exactly 0.05f and the
    // read due.
    const Step steps[] = {
        {0.0499f, 0.0f},      // too soon after the start value 0
        {0.05f, 0.05f},       // exactly 0.05 s: read
        {0.0999f, 0.05f},
        {0.1f, 0.1f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.t);
        // With the other bins at zero, 0.25 in one of the eight bins gives 0.25 * 100 = 25.
        // InitSound has not been called, so there is no music to change the buffer.
        sys.SetSpectrumBinForTesting(3, 0.25f);
        sys.UpdateSpectrumLevel(s.t);
        EXPECT_EQ(sys.lastSpectrumTime(), s.lastReadAfter);
        EXPECT_EQ(sys.spectrumLevel(), 25.0f) << "the level comes from the buffer, read or not";
    }
}

}  // namespace
