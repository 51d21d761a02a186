// The music disk's sound: the output, the bank of twelve modules, the
// playlist with its four transport buttons, and the bass level that lights
// the player screen. The Application holds one SoundSystem as a member and
// calls it from the main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

inline constexpr uint32_t kMusicFlagsPlain = 0x2001;    // ramping, length known
inline constexpr uint32_t kMusicFlagsReverb = 0x2081;   // the same, through the reverb
inline constexpr uint32_t kSoundFlagReverb = output::kDevice3D;

class SoundSystem {
public:
    enum class Mode { Device, Offline };
    // Offline: no device is opened; output().Render() drives the mix (tests, tools).
    explicit SoundSystem(Mode mode = Mode::Device) : mode_(mode) {}
    ~SoundSystem() { ShutdownSound(); }
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // Opens the output (soundDevice: -1 or 0 the default, n an entry of
    // DeviceDescriptions(); soundFlags 0, or 4 for the reverb), loads the
    // twelve members of the archive and starts the output. Logs
    // "<hr>InitSound:", then "FAILED!" and returns false when the output
    // cannot be opened; a module that fails to load leaves music 0.
    bool InitSound(int soundDevice, int mixRate, uint32_t soundFlags, const char* archivePath = resources::kArchiveName,
                   const char* password = nullptr /* nullptr: the disk's own password */);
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

    output::Output& output() { return output_; }
    const output::Output& output() const { return output_; }

    // State, named as the rest of the program knows it.
    std::array<Track, kTrackCount> tracks{};
    uint32_t musicFlags = 0;
    int32_t currentTrack = 0;
    bool playing = true;
    bool stopped = false;
    std::array<float, 512> spectrum{};
    float spectrumLevel = 0.0f;
    float lastSpectrumTime = 0.0f;

private:
    void LoadBank(const char* archivePath, const char* password);
    void Next();
    void Previous();
    void StartCurrentFromTop();

    Mode mode_;
    output::Output output_;
};

}  // namespace sound
