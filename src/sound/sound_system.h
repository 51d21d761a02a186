// The music disk's sound: the output, the bank of twelve modules, the
// playlist with its four transport buttons, and the bass level that lights
// the player screen. The Application holds one SoundSystem as a member and
// calls it from the main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "resources/asset_source.h"
#include "resources/assets.h"
#include "sound/output.h"

namespace sound {

struct Track {
    output::Handle music = 0;     // 0 when the module did not load
    const char* title = nullptr;  // constant text, not owned
};

inline constexpr int kTrackCount = int(resources::kTrackCount);

// Order of the `clicked` flags UpdateTransport reads.
enum TransportButton { kStopButton = 0, kPlayButton = 1, kPreviousButton = 2, kNextButton = 3 };
using TransportClicks = std::array<bool, 4>;

// The way the disk plays its music, in one place, for the player and for the
// tools that render a module as the disk would.
//
// The open flag of the reverb choice ("EAX" in the setup) is
// kSoundFlagReverb, with the other sound choices in sound/choices.h.
// Every module of the bank is loaded with the mixer's volume ramping, so that
// notes start and stop without clicks, and asks for its length to be known
// (which this output always knows).
inline constexpr uint32_t kMusicFlagsPlain = output::kMusicRamp | output::kMusicCalcLength;
// With the reverb chosen, every module is also sent through it.
inline constexpr uint32_t kMusicFlagsReverb = kMusicFlagsPlain | output::kMusicReverb;

// A room for the output's reverb (see Output::SetReverbParameters).
struct ReverbPreset {
    int environment;   // the preset's room number, for the record
    float volume;      // wet level, 0..1
    float decay;       // RT60 at low and middle frequencies, seconds
    float damping;     // how much longer (above 1) the highs ring, 0..2
};
// The cave, the room the disk's music plays in when the reverb is chosen.
inline constexpr ReverbPreset kCaveReverb{8, 0.5f, 2.886f, 1.304f};
// Sets `preset` on an output opened with kSoundFlagReverb; false otherwise.
bool ApplyReverb(output::Output& out, const ReverbPreset& preset);

class SoundSystem {
public:
    enum class Mode { Device, Offline };
    // Offline: no device is opened; Render() drives the mix (tests, tools).
    // `host`: what the platform allows the output (see output::HostTraits).
    explicit SoundSystem(Mode mode = Mode::Device, output::HostTraits host = {}) : mode_(mode), output_(host) {}
    ~SoundSystem() { ShutdownSound(); }
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // Opens the output (soundDevice: -1 or 0 the default, n an entry of
    // DeviceDescriptions(); soundFlags 0, or kSoundFlagReverb for the cave
    // reverb), loads the twelve members from `assets` and starts the output.
    // Logs "<hr>InitSound:", then "FAILED!" and returns false when the output
    // cannot be opened; a module that fails to load, or that would take the
    // bank past its budget (resources::kBankBudgetBytes), leaves music 0.
    bool InitSound(int soundDevice, int mixRate, uint32_t soundFlags, resources::AssetSource& assets);
    // Stops and closes the output, releasing every module. Safe to repeat.
    void ShutdownSound();

    void SetVolume(int percent);   // 0..100
    int Volume() const { return output_.Volume(); }
    // Music is heard or about to be: the output runs and either the current
    // module plays or the playlist advances by itself (it then starts the
    // next one within a frame). False after Stop, and when the current module
    // has ended while the automatic advance is off.
    bool IsPlaying() const;
    // Plays tracks[currentTrack] (track 0 when the main loop begins) from
    // where it is. False when it cannot play; the caller logs that.
    bool StartFirstTrack();
    // One player frame of the playlist: auto-advance, then the buttons stop,
    // play, previous, next, clicked in the previous frame. Reads the flags,
    // never clears them.
    void UpdateTransport(const TransportClicks& clicked);
    // One player frame of the bass level; `elapsed` in seconds since the
    // main loop began.
    void UpdateSpectrumLevel(float elapsed);

    // For the setup dialog: the sound device list (entry n is soundDevice n)
    // and the probe of the reverb ("EAX") choice, which opens the default
    // output at 44100 Hz with 3D support and closes it again. ProbeReverb
    // logs "No EAX" when that fails.
    static std::vector<std::string> DeviceDescriptions();
    static bool ProbeReverb();

    // Moves the current track's module to `seconds` into its song (see
    // Output::Seek); false when the track has no module or the position is
    // not a number.
    bool SeekCurrent(double seconds);
    // Offline only: mixes the next interleaved stereo frames (see
    // Output::Render); 0 when the output is not open offline.
    size_t Render(std::span<float> interleaved);

    // The output, to be read: whether it is open and running, where a module
    // stands, its volume. Only the operations above change it.
    const output::Output& output() const { return output_; }

    // The state, under the names the rest of the program knows it by. Only
    // the operations above change it.
    const std::array<Track, kTrackCount>& tracks() const { return tracks_; }
    uint32_t musicFlags() const { return musicFlags_; }
    int32_t currentTrack() const { return currentTrack_; }
    // The playlist's two flags. They start as (playing, stopped) = (true,
    // false), and only that pair lets the playlist advance by itself. Stop
    // clears playing and toggles stopped; Play clears stopped and toggles
    // playing; Previous and Next leave both alone. So a second Stop does
    // not resume, and Play on a self-advancing playlist keeps the song going
    // but ends the advance after it. IsPlaying() asks another question:
    // whether music is heard or about to be.
    bool playing() const { return playing_; }
    bool stopped() const { return stopped_; }
    const std::array<float, output::kFftSize>& spectrum() const { return spectrum_; }
    float spectrumLevel() const { return spectrumLevel_; }
    float lastSpectrumTime() const { return lastSpectrumTime_; }

    // Seams for tests and benchmarks, to start from a state without playing
    // the frames that lead there: the playlist's track and flags as buttons
    // would leave them (no module is started or stopped), and a bin of the
    // spectrum as a read would leave it (the level follows at the next
    // UpdateSpectrumLevel). A track or bin out of range is ignored.
    void SetPlaylistForTesting(int32_t track, bool playing, bool stopped);
    void SetSpectrumBinForTesting(size_t bin, float magnitude);
    // The bank's budget for the next InitSound, in place of
    // resources::kBankBudgetBytes, so that a test's modules can pass it
    // while staying small.
    void SetBankBudgetForTesting(uint64_t bytes);

private:
    // Tests reach the output itself through sound_system_testing.h.
    friend struct SoundSystemTesting;
    void LoadBank(resources::AssetSource& assets);
    void Next();
    void Previous();
    void StartCurrentFromTop();

    Mode mode_;
    output::Output output_;

    std::array<Track, kTrackCount> tracks_{};
    uint64_t bankBudget_ = resources::kBankBudgetBytes;
    uint32_t musicFlags_ = 0;
    int32_t currentTrack_ = 0;
    bool playing_ = true;
    bool stopped_ = false;
    std::array<float, output::kFftSize> spectrum_{};
    float spectrumLevel_ = 0.0f;
    float lastSpectrumTime_ = 0.0f;
};

}  // namespace sound
