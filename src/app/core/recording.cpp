/*
 * Does a recording's arithmetic in frames: the show clock, the expected length, the chapters and
 * the progress line. AfterFrame is fed the frames in rising order and keeps where the player, the
 * songs and the outro began. From these marks it decides when the outro is wanted, and Chapters
 * later divides the finished range. ExpectedFrames is an estimate from the track lengths alone.
 */
#include "app/core/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app::recording {

namespace {

constexpr int64_t kIntroFrames = 30 * video::kFrameRate;

// "m:ss", or "h:mm:ss" from an hour on.
std::string Clock(double seconds) {
    // Fractions are cut and negative times become 0; 3725.9 gives "1:02:05".
    const int64_t whole = std::max<int64_t>(0, int64_t(seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(whole / 3600), (long long)(whole / 60 % 60),
                      (long long)(whole % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(whole / 60), (long long)(whole % 60));
    return text;
}

}  // namespace

// Frames 1, 2 and 3 give 33, 67 and 100 ms. Each value comes from the frame number itself, so
// rounding errors do not add up.
uint32_t ShowClockMs(int64_t frame) {
    // n * 1000 / 30 = n * 100 / 3, rounded to the nearest millisecond.
    return uint32_t((frame * 100 + 1) / 3);
}

void RecordingTimeline::AfterFrame(int64_t frame, presentation::Phase phase, int track, bool trackHasSong,
                                   bool anySong) {
    // The frame that hands over to the player is the intro's black one; the
    // player's own frames begin with the next.
    if (phase == presentation::Phase::Player && playerFrame_ < 0) playerFrame_ = frame + 1;
    if (phase == presentation::Phase::Outro && outroFrame_ < 0) {
        outroFrame_ = frame;
        // Ends the request, or the caller would press Escape again before each outro frame.
        wantsOutro_ = false;
    }
    if (track != lastTrack_) {
        if (trackHasSong) starts_.push_back({frame, track});
        lastTrack_ = track;
    }
    // Songs begun under the intro count too, but the request waits for the player. With songs_ = 2
    // the third start raises it; with no song at all, the first frame in the player phase does.
    if (outroFrame_ < 0 && phase == presentation::Phase::Player && (int(starts_.size()) > songs_ || !anySong))
        wantsOutro_ = true;
}

std::vector<video::Chapter> RecordingTimeline::Chapters(int64_t endFrame,
                                                        const std::function<std::string(int)>& titleOf) const {
    // A phase that was not reached counts as beginning at endFrame, which leaves its chapter
    // empty.
    const int64_t player = playerFrame_ >= 0 ? std::min(playerFrame_, endFrame) : endFrame;
    const int64_t outro = outroFrame_ >= 0 ? std::min(outroFrame_, endFrame) : endFrame;
    std::vector<video::Chapter> chapters;
    if (player > 0) chapters.push_back({0, player, "Intro"});
    // A song's chapter runs from its start (or the player's first frame)
    // until the next song starts; one that ended under the intro has none.
    const size_t counted = std::min(starts_.size(), size_t(songs_));
    // With starts at 0, 1200 and 3000, songs_ = 2, player 901 and outro 3001, the songs get 901 to
    // 1200 and 1200 to 3000, and the credits begin at 3000.
    for (size_t i = 0; i < counted; ++i) {
        const int64_t from = std::max(starts_[i].frame, player);
        const int64_t to = i + 1 < starts_.size() ? std::min(starts_[i + 1].frame, outro) : outro;
        if (to > from) chapters.push_back({from, to, titleOf(starts_[i].track)});
    }
    // The credits begin with the song that brings them in.
    const int64_t credits =
        starts_.size() > counted ? std::clamp(starts_[counted].frame, std::min(player, outro), outro) : outro;
    if (endFrame > credits) chapters.push_back({credits, endFrame, "Credits"});
    return chapters;
}

int64_t ExpectedFrames(const std::vector<double>& trackSeconds, int songs) {
    double seconds = 0;
    int found = 0;
    const size_t tracks = trackSeconds.size();
    // The track list is repeated until enough songs are found, skipping lengths of 0: {100, 0, 50}
    // with 3 songs gives 100 + 50 + 100 = 250 s.
    for (size_t i = 0; tracks > 0 && found < songs; ++i) {
        const double length = trackSeconds[i % tracks];
        if (length > 0) {
            seconds += length;
            ++found;
        }
        if (i + 1 == tracks && found == 0) break;   // no song at all
    }
    // Songs already run during the intro, so its length is a minimum, not an addend.
    const int64_t playerEnd = std::max(kIntroFrames, int64_t(std::ceil(seconds * video::kFrameRate)));
    return playerEnd + 1 + kOutroFrames;
}

int PercentDone(const Progress& p) {
    if (p.framesTotal <= 0) return 0;
    const int64_t percent = p.framesDone * 100 / p.framesTotal;
    return int(std::clamp<int64_t>(percent, 0, 99));
}

std::string ProgressText(const Progress& p, bool forTerminal) {
    const double doneSeconds = double(p.framesDone) / video::kFrameRate;
    // The total is at least what is done, so the time left cannot turn negative.
    const double totalSeconds = double(std::max(p.framesTotal, p.framesDone)) / video::kFrameRate;
    const double speed = p.wallSeconds > 0 ? doneSeconds / p.wallSeconds : 0;
    char speedText[32] = "--";
    if (speed > 0) std::snprintf(speedText, sizeof speedText, "%.1fx", speed);
    char text[160];
    if (forTerminal) {
        const std::string left = speed > 0 ? Clock((totalSeconds - doneSeconds) / speed) : "--";
        std::snprintf(text, sizeof text, "Recording %3d %%  %s / %s  %s real time  %s left", PercentDone(p),
                      Clock(doneSeconds).c_str(), Clock(totalSeconds).c_str(), speedText, left.c_str());
    } else {
        std::snprintf(text, sizeof text, "nimbra: recorded %d %% (%s of %s, %s real time)", PercentDone(p),
                      Clock(doneSeconds).c_str(), Clock(totalSeconds).c_str(), speedText);
    }
    return text;
}

}  // namespace app::recording
