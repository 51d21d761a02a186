// nimbra --record: the show drawn and mixed frame by frame, offline, into a
// video file. Start-up follows the show's own order (without the launcher
// and the main window); then the show's clock is the frame counter, so the
// file holds every frame exactly once, whatever the machine is doing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/application.h"
#include "app/core/archive_check.h"
#include "app/core/archive_lookup.h"
#include "app/core/program.h"
#include "app/platform/platform.h"
#include "app/core/recording.h"
#include "app/video/video_file.h"
#include "archive/archive.h"
#include "archive/interrupts.h"
#include "log/log.h"
#include "presentation/keys.h"
#include "resources/track_credits.h"

namespace app::recording {

using logging::Log;
using Clock = std::chrono::steady_clock;

namespace {

// The disk's own names for the file's title and artist: the title its
// window shows, and the maker's label its window class carries.
constexpr const char* kFileTitle = platform::kWindowTitle;
constexpr const char* kFileArtist = platform::kWindowClass;

// The progress line is rewritten at most this often (seconds): more would
// only cost the terminal's time.
constexpr double kProgressInterval = 0.25;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// Log lines while the progress line stands on the terminal: the line is
// cleared first, so that a log line never runs on after it; the next
// progress update draws it again below.
void LogAboveProgress(const char* line) {
    std::fprintf(stderr, "%s%s\n", StderrIsTerminal() ? "\r\033[K" : "", line);
    std::fflush(stderr);
}

// What one frame's time went to, summed, for the closing line.
struct FrameCosts {
    double drawing = 0;
    double mixing = 0;
};

class ProgressReport {
public:
    ProgressReport() : terminal_(StderrIsTerminal()), start_(Clock::now()) {}
    void Update(int64_t framesDone, int64_t framesTotal, bool force = false) {
        Progress p{framesDone, framesTotal, Since(start_)};
        if (terminal_) {
            if (!force && p.wallSeconds - lastDraw_ < kProgressInterval) return;
            lastDraw_ = p.wallSeconds;
            std::fprintf(stderr, "\r\033[K%s", ProgressText(p, true).c_str());
            std::fflush(stderr);
            shown_ = true;
        } else {
            const int tenth = PercentDone(p) / 10;
            if (tenth <= lastTenth_) return;
            lastTenth_ = tenth;
            std::fprintf(stderr, "%s\n", ProgressText(p, false).c_str());
        }
    }
    // Ends the terminal's line, so that what follows starts on its own.
    void Close() {
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
    double Seconds() const { return Since(start_); }

private:
    bool terminal_;
    Clock::time_point start_;
    double lastDraw_ = -1;
    int lastTenth_ = 0;
    bool shown_ = false;
};

int Fail(const std::string& target, const std::string& why) {
    std::fprintf(stderr, "nimbra: cannot record '%s': %s\n", Printable(target).c_str(), Printable(why).c_str());
    return 1;
}

// Why the target may not be written over, or empty: a folder or a device
// stays what it is, and the archive the show is read from is never
// replaced by its own recording.
std::string WhyNotReplaced(const std::string& target, const std::string& archivePath) {
    struct stat out {};
    if (::lstat(target.c_str(), &out) != 0) return {};
    if (S_ISDIR(out.st_mode)) return "it is a folder";
    if (!S_ISREG(out.st_mode) && !S_ISLNK(out.st_mode)) return "it is not a regular file";
    struct stat in {}, followed {};
    if (::stat(archivePath.c_str(), &in) == 0 && ::stat(target.c_str(), &followed) == 0 &&
        in.st_dev == followed.st_dev && in.st_ino == followed.st_ino)
        return "it is the archive the show is read from";
    return {};
}

std::vector<double> TrackSeconds(const sound::SoundSystem& sound) {
    std::vector<double> seconds;
    for (const sound::Track& track : sound.tracks()) {
        sound::output::Position position;
        seconds.push_back(track.music && sound.output().GetPosition(track.music, position) ? position.length : 0.0);
    }
    return seconds;
}

std::string SongTitle(int track) {
    return std::string(resources::CreditsOf(resources::kTracks[size_t(track)].title).song);
}

// The show's start-up as RunProgram makes it, for a recording: the log's
// first lines, the adapter on the dummy video driver, the defaults of the
// setup (but for the rate and the reverb), a hidden window, the archive
// checked once, and the loads. Null with `why` when nothing can be drawn.
std::unique_ptr<Application> StartUp(const std::string& archivePath, std::unique_ptr<platform::MainWindow>& window,
                                     std::string& why) {
    auto application = std::make_unique<Application>(sound::SoundSystem::Mode::Offline);
    application->SetArchivePath(archivePath);
    std::string whyNoD3d;
    if (!OpenAdapter(*application, whyNoD3d)) {
        why = "nothing can be drawn: " + whyNoD3d;
        return nullptr;
    }
    application->ReadCaps();
    // A video's sound is 48 kHz, and the disk's music plays in its cave.
    SetupChoices choices;
    choices.sound.mixRate = video::kSampleRate;
    choices.sound.flags = sound::kSoundFlagReverb;
    application->TakeChoices(choices);
    window = platform::MainWindow::Create(platform::WindowMode::Unseen);
    if (!window->Handle()) {
        why = "no window to draw in";
        return nullptr;
    }
    application->SetWindow(window->Handle());
    ReportArchiveProblem(application->ArchivePath(), application->CheckArchive());
    if (!application->Init(application->Window())) {
        why = "the drawing or the mixing could not be set up";
        return nullptr;
    }
    return application;
}

// The frames, from the first intro frame to the outro's last. False with
// `why` when the file will not take them.
bool RecordFrames(Application& application, const Options& options, video::VideoFile& file,
                  RecordingTimeline& timeline, FrameCosts& costs, ProgressReport& progress, std::string& why) {
    int64_t frame = 0;
    application.SetClock([&frame] { return ShowClockMs(frame); });
    application.StartShowWithoutLoop();
    const sound::SoundSystem& sound = application.GetSound();
    const int64_t expected = ExpectedFrames(TrackSeconds(sound), options.songs);
    const bool anySong = std::any_of(sound.tracks().begin(), sound.tracks().end(),
                                     [](const sound::Track& t) { return t.music != 0; });
    std::vector<uint32_t> pixels(size_t(graphics::kScreenWidth) * graphics::kScreenHeight);
    std::vector<float> mix(size_t(video::kSamplesPerFrame) * video::kChannels);
    for (;; ++frame) {
        if (timeline.WantsOutro()) application.PressKeyForNextFrame(presentation::kVkEscape);
        auto start = Clock::now();
        if (application.DrawFrame() != presentation::FrameResult::Continue) return true;   // the outro is over
        if (!application.GetDevice()->ReadPixels(pixels)) return why = "the drawn frame cannot be read", false;
        costs.drawing += Since(start);
        start = Clock::now();
        application.RenderSound(mix);
        if (options.noSound) std::fill(mix.begin(), mix.end(), 0.0f);
        costs.mixing += Since(start);
        if (!file.WriteFrame(pixels, mix, why)) return false;
        const int track = sound.currentTrack();
        timeline.AfterFrame(frame, application.GetShow().CurrentPhase(), track,
                            sound.tracks()[size_t(track)].music != 0, anySong);
        const int64_t total = timeline.OutroBegun() ? timeline.OutroFrame() + kOutroFrames : expected;
        progress.Update(frame + 1, std::max(total, frame + 2));
    }
}

}  // namespace

int RunRecording(const Options& options) {
    const std::string& target = options.recordPath;
    const auto container = video::ContainerOfPath(target);
    if (!container) return Fail(target, std::string("the file must be ") + video::kContainersInWords);
    const std::string archivePath =
        options.archivePath.empty() ? FindArchive(LookupPlacesOfProcess()) : options.archivePath;
    if (const std::string why = WhyNotReplaced(target, archivePath); !why.empty()) return Fail(target, why);
    archive::CatchInterrupts();
    // The file first: a folder that is missing or will not take it is said
    // before the show's start-up is paid for.
    archive::GuardedTemporaryFile out;
    int failure = 0;
    if (!out.Create(target, failure)) return Fail(target, std::strerror(failure));

    platform::UseNoDisplay();
    logging::SetSink(LogAboveProgress);
    std::unique_ptr<platform::MainWindow> window;
    std::string why;
    std::unique_ptr<Application> application = StartUp(archivePath, window, why);
    std::unique_ptr<video::VideoFile> file;
    if (application) {
        const video::Settings settings{*container, graphics::kScreenWidth, graphics::kScreenHeight, options.scale,
                                       kFileTitle, kFileArtist};
        file = video::VideoFile::Open(out.fd(), settings, why);
    }
    RecordingTimeline timeline(options.songs);
    FrameCosts costs;
    ProgressReport progress;
    bool ok = file && RecordFrames(*application, options, *file, timeline, costs, progress, why);
    const int64_t frames = file ? file->FramesWritten() : 0;
    ok = ok && file->Finish(timeline.Chapters(frames, SongTitle), why);
    progress.Close();
    if (ok && !out.Commit(failure)) {
        ok = false;
        why = std::strerror(failure);
    }
    const double seconds = progress.Seconds();
    const video::EncodeCosts encoding = file ? file->Costs() : video::EncodeCosts{};
    // The teardown as the show's; the file is complete or gone by now.
    file.reset();
    application.reset();
    window.reset();
    platform::Shutdown();
    logging::SetSink(nullptr);
    if (!ok) {
        out.Discard();
        return Fail(target, why);
    }
    const double showSeconds = double(frames) / video::kFrameRate;
    const double msPerFrame = frames > 0 ? 1000.0 / double(frames) : 0.0;
    std::fprintf(stderr,
                 "nimbra: recorded '%s': %lld frames, %.1f s of show in %.1f s (%.2fx real time); a frame took "
                 "%.2f ms drawing, %.2f ms scaling and converting, %.2f ms encoding, %.2f ms mixing\n",
                 Printable(target).c_str(), (long long)frames, showSeconds, seconds,
                 seconds > 0 ? showSeconds / seconds : 0.0, costs.drawing * msPerFrame,
                 encoding.scaleAndConvert * msPerFrame, encoding.encode * msPerFrame, costs.mixing * msPerFrame);
    return 0;
}

}  // namespace app::recording
