// The recording's rules apart from any file: the clock, when the outro
// begins, where the chapters lie, the expected length and the progress text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/recording.h"

namespace {

using app::recording::ExpectedFrames;
using app::recording::Progress;
using app::recording::ProgressText;
using app::recording::RecordingTimeline;
using app::recording::ShowClockMs;
using presentation::Phase;

TEST(RecordingClock, FrameNIsDrawnAtNThirtiethsOfASecondToTheNearestMillisecond) {
    const struct {
        int64_t frame;
        uint32_t ms;
    } rows[] = {{0, 0}, {1, 33}, {2, 67}, {3, 100}, {899, 29967}, {900, 30000}, {901, 30033},
                {30 * 3600, 3600000}, {30 * 3600 + 2, 3600067}};
    for (const auto& row : rows) EXPECT_EQ(ShowClockMs(row.frame), row.ms) << row.frame;
}

// Drives a timeline through a show given as the track each frame ends on;
// frames before `player` are intro frames. Escape is taken in the frame
// after it is asked for, as the show takes a pressed key.
struct ShowRun {
    int64_t outroFrame = -1;
    std::vector<app::video::Chapter> chapters;
};

ShowRun Drive(int songs, int64_t player, const std::vector<std::pair<int64_t, int>>& trackFrom, int64_t frames,
          bool anySong = true, int silentTrack = -1) {
    RecordingTimeline timeline(songs);
    ShowRun run;
    bool outro = false;
    size_t next = 0;
    int track = 0;
    for (int64_t frame = 0; frame < frames; ++frame) {
        if (timeline.WantsOutro()) outro = true;
        while (next < trackFrom.size() && trackFrom[next].first <= frame) track = trackFrom[next++].second;
        const Phase phase = outro ? Phase::Outro : frame >= player ? Phase::Player : Phase::Intro;
        timeline.AfterFrame(frame, phase, track, anySong && track != silentTrack, anySong);
    }
    run.outroFrame = timeline.OutroFrame();
    run.chapters = timeline.Chapters(frames, [](int t) { return "song " + std::to_string(t); });
    return run;
}

std::string Describe(const std::vector<app::video::Chapter>& chapters) {
    std::string s;
    for (const auto& c : chapters) s += c.title + " " + std::to_string(c.startFrame) + "-" + std::to_string(c.endFrame) + "; ";
    return s;
}

TEST(RecordingTimeline, OutroBeginsTheFrameAfterSongNPlusOneStarts) {
    // Songs change at 1500 and 3000; with two songs the third's start ends it.
    const ShowRun run = Drive(2, 900, {{0, 0}, {1500, 1}, {3000, 2}}, 3700);
    EXPECT_EQ(run.outroFrame, 3001);
    // The frame at 900 is the intro's black hand-over; the credits' chapter
    // begins with the song that brings them in.
    EXPECT_EQ(Describe(run.chapters), "Intro 0-901; song 0 901-1500; song 1 1500-3000; Credits 3000-3700; ");
}

TEST(RecordingTimeline, TheTwelfthSongsSuccessorIsTheFirstAgain) {
    std::vector<std::pair<int64_t, int>> changes;
    for (int t = 0; t < 12; ++t) changes.push_back({t * 1000, t});
    changes.push_back({12000, 0});
    const ShowRun run = Drive(12, 900, changes, 12700);
    EXPECT_EQ(run.outroFrame, 12001);
    ASSERT_EQ(run.chapters.size(), 14u);
    EXPECT_EQ(run.chapters[12].title, "song 11");
    EXPECT_EQ(run.chapters[12].endFrame, 12000);
    EXPECT_EQ(run.chapters[13].startFrame, 12000);
}

TEST(RecordingTimeline, SongsThatEndUnderTheIntroGiveNoChapterAndTheOutroWaitsForThePlayer) {
    // Song 1 ends under the intro; the playlist only moves on in the
    // player's first frame, and with one song the outro follows at once.
    const ShowRun run = Drive(1, 900, {{0, 0}, {901, 1}}, 1600);
    EXPECT_EQ(run.outroFrame, 902);
    EXPECT_EQ(Describe(run.chapters), "Intro 0-901; Credits 901-1600; ");
    // Two songs done before the player: the outro begins with it.
    const ShowRun early = Drive(1, 900, {{0, 0}, {300, 1}}, 1600);
    EXPECT_EQ(early.outroFrame, 901);
}

TEST(RecordingTimeline, TracksWithoutASongAreNotCounted) {
    // Track 1 could not be read: the playlist passes over it in a frame.
    const ShowRun run = Drive(2, 900, {{0, 0}, {1500, 1}, {1501, 2}, {3000, 3}}, 3700, true, 1);
    EXPECT_EQ(run.outroFrame, 3001);
    EXPECT_EQ(Describe(run.chapters), "Intro 0-901; song 0 901-1501; song 2 1501-3000; Credits 3000-3700; ");
}

TEST(RecordingTimeline, WithoutAnySongTheOutroFollowsTheIntro) {
    const ShowRun run = Drive(12, 900, {{0, 0}, {901, 1}, {902, 2}}, 1600, false);
    EXPECT_EQ(run.outroFrame, 901);
    EXPECT_EQ(Describe(run.chapters), "Intro 0-901; Credits 901-1600; ");
}

TEST(RecordingExpectedLength, SongsFromTheFirstPassingOverEmptyTracksThenTheOutro) {
    const std::vector<double> seconds = {60, 0, 90, 30, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ExpectedFrames(seconds, 1), 1800 + 1 + 600);
    EXPECT_EQ(ExpectedFrames(seconds, 2), 4500 + 1 + 600);
    EXPECT_EQ(ExpectedFrames(seconds, 4), 7200 + 1 + 600);   // the first again, after the wrap
    EXPECT_EQ(ExpectedFrames({10, 0, 0}, 1), 900 + 1 + 600);       // the intro is never cut
    EXPECT_EQ(ExpectedFrames(std::vector<double>(12, 0.0), 12), 900 + 1 + 600);
}

TEST(RecordingProgress, TerminalLineAndLogLine) {
    const Progress halfway{2850, 5700, 19.0};   // 95 s of 190 s in 19 s: 5x real time
    EXPECT_EQ(ProgressText(halfway, true), "Recording  50 %  1:35 / 3:10  5.0x real time  0:19 left");
    EXPECT_EQ(ProgressText(halfway, false), "nimbra: recorded 50 % (1:35 of 3:10, 5.0x real time)");
    // Not yet timed: no speed and no time left; the percentage stays below
    // 100 until the end, even when the expected length was too short.
    EXPECT_EQ(ProgressText({0, 5700, 0.0}, true), "Recording   0 %  0:00 / 3:10  -- real time  -- left");
    EXPECT_EQ(app::recording::PercentDone({5700, 5700, 1.0}), 99);
    EXPECT_EQ(app::recording::PercentDone({6000, 5700, 1.0}), 99);
    EXPECT_EQ(ProgressText({30 * 3700, 30 * 7200, 100.0}, false),
              "nimbra: recorded 51 % (1:01:40 of 2:00:00, 37.0x real time)");
}

}  // namespace
