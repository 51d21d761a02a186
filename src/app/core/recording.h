// The show recorded to a video file (nimbra --record): its rules apart from
// any file, device or clock, so that each can be tried in a table.
//
//   RecordingTimeline  which frame begins the outro, the chapters
//   ShowClockMs        the show time of a frame
//   ProgressText       what the progress line says
//
// The recorder itself (RunRecording) draws the show frame by frame, mixes
// each frame's sound and hands both to the video file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/core/command_line.h"
#include "app/video/video_file.h"
#include "presentation/show.h"

namespace app::recording {

// The show's clock in a recording: frame n is drawn at n/30 s, to the
// nearest of the clock's milliseconds.
uint32_t ShowClockMs(int64_t frame);

// The outro's length in frames: it ends the file when its 20 s are over.
inline constexpr int64_t kOutroFrames = 20 * video::kFrameRate;

// Follows the show frame by frame: when the songs start, when the intro
// hands over to the player, and so when the outro is to begin and where the
// chapters lie.
//
// The outro begins in the frame after song `songs`+1 was seen to start (a
// viewer who pressed Escape as that song began), and never before the
// player screen, the only phase that takes Escape: when the songs played so
// far all ended under the intro, it begins with the player screen. Without
// any song (no module could be read) it begins with the player screen too.
class RecordingTimeline {
public:
    explicit RecordingTimeline(int songs) : songs_(songs) {}

    // After frame `frame` was drawn and its sound mixed: the phase it was in
    // and the track the playlist is on, with whether that track has a song.
    void AfterFrame(int64_t frame, presentation::Phase phase, int track, bool trackHasSong, bool anySong);
    // The next frame is to press Escape.
    bool WantsOutro() const { return wantsOutro_; }
    bool OutroBegun() const { return outroFrame_ >= 0; }
    int64_t OutroFrame() const { return outroFrame_; }
    int SongsStarted() const { return int(starts_.size()); }

    // The chapters of a file of `endFrame` frames: "Intro", one per song
    // seen on the player screen, titled by `titleOf(track)`, and "Credits".
    std::vector<video::Chapter> Chapters(int64_t endFrame, const std::function<std::string(int)>& titleOf) const;

private:
    struct SongStart {
        int64_t frame;
        int track;
    };
    int songs_;
    std::vector<SongStart> starts_;
    int lastTrack_ = -1;
    int64_t playerFrame_ = -1;   // the first player frame
    int64_t outroFrame_ = -1;    // the first outro frame
    bool wantsOutro_ = false;
};

// The recording's whole length in frames as far as it can be told before
// it is made: the first `songs` songs of the playlist, from the first, with
// their lengths in seconds (0 for a track without a song), then the outro.
int64_t ExpectedFrames(const std::vector<double>& trackSeconds, int songs);

struct Progress {
    int64_t framesDone = 0;
    int64_t framesTotal = 1;   // as expected; the percentage holds below 100 until the end
    double wallSeconds = 0;    // spent so far
};

// "Recording  42 %  1:23 / 3:10  5.1x real time  0:21 left" (the terminal's
// line), or for a log, "nimbra: recorded 40 % (1:16 of 3:10, 5.1x real time)".
std::string ProgressText(const Progress& progress, bool forTerminal);
// The percentage shown: whole, and never above 99 (the closing line says when
// the file is complete, and the expected length is only an estimate).
int PercentDone(const Progress& progress);

// Records the show into `file` as the options say. Returns the exit code.
int RunRecording(const Options& options);

}  // namespace app::recording
