// The sound output: one stereo mix of tracker modules, played on an SDL audio
// device or rendered offline into a buffer. It offers what the rest of the
// program needs from a sound library: open and close the output, load modules
// from memory, play, restart and stop them, pause the whole output, set its
// volume, read a 512-point spectrum of one module, and a room reverb for the
// modules loaded with kMusicReverb.
//
// Threads: every call comes from one thread (the main thread). With a device
// open, SDL's audio callback mixes in the background; calls hold the device
// lock only for a few field updates. A platform's transport (HostTraits)
// asks for the mix on the main thread itself, between those calls. The callback never allocates, blocks on
// I/O or logs. Starts, stops, restarts and pauses are ramped over a few
// milliseconds so they never click, and so is a song that stops on a loud
// note. The finished mix passes a soft limiter that leaves everything below
// -3 dBFS untouched and keeps every sample short of full scale, which the
// reverb on top of a loud song would otherwise pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sound/choices.h"
#include "sound/transport.h"

namespace sound::output {

using Handle = uint32_t;   // a loaded module; 0 is never a valid handle

// Open flags: kDevice3D (sound/choices.h), 3D support, which the reverb needs.
using ::sound::kDevice3D;
// Module flags.
inline constexpr uint32_t kMusicRamp = 0x1;       // volume ramping in the module's mixer
inline constexpr uint32_t kMusicReverb = 0x80;    // send the module through the reverb
inline constexpr uint32_t kMusicCalcLength = 0x2000;  // accepted; the length is always known
inline constexpr int32_t kKeepFlags = -1;         // PlayFromStart: keep the module's flags

// The device number of the silent output (see Output::Open).
inline constexpr int kSilentDevice = -2;

inline constexpr int kFftSize = 512;
inline constexpr int kFftBins = kFftSize / 2;
inline constexpr int kMaxModules = 64;
// The rates Open takes: sound/choices.h.
using ::sound::kMaxRate;
using ::sound::kMinRate;

// Entry 0 is the system's default output, then one entry per output device
// SDL reports. Empty when no audio driver can be started.
std::vector<std::string> DeviceDescriptions();

// What the platform the output runs on allows, as the program knows it (the
// sound layer cannot tell a page from a desktop).
struct HostTraits {
    // Whether SDL's audio callback has a thread of its own. Without one it
    // runs on the caller's thread between the caller's waits: a wait for the
    // callback must then hand the thread back (handBack, for `ms`
    // milliseconds) rather than sleep, or the callback never comes.
    bool threads = true;
    void (*handBack)(uint32_t ms) = nullptr;
    // Frames of one device block; 0: about 12 ms at the mix rate.
    uint16_t blockFrames = 0;
    // The platform's own way of playing the mix, tried before SDL's device
    // when a device is opened (sound/transport.h); null: SDL's device only.
    TransportFactory transport = nullptr;
};

// The frames of one device block at `rate` Hz on `host`.
uint16_t BlockFrames(int rate, const HostTraits& host);

struct Position {
    int order = 0;
    int row = 0;
    double seconds = 0.0;
    double length = 0.0;   // the whole song, seconds
};

// What a module holds once loaded. libopenmpt tells nothing of its own
// memory, and a module's header is no guide (a compressed sample says
// nothing of its decoded size until it is decoded, and each format says it
// differently), so the cost is measured: the bytes the heap gained from just
// before the library read the module to just after the module was set up for
// play. That is its decoded samples, its patterns, the library's player state
// and this output's slot for it, whatever the format. The bank loads on one
// thread while the output is stopped, so little else allocates meanwhile;
// what does counts against the module, never for it. Transient buffers freed
// before the load ends are not counted: they are not held.
struct LoadCost {
    uint64_t bytes = 0;
    bool overAllowance = false;
};

struct Impl;

class Output {
public:
    explicit Output(HostTraits host = {});
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Opens `device` (-1 or 0: the default output, through the platform's
    // transport where it has one that can carry the mix, kSilentDevice: no device
    // but a silent output that mixes in real time, n >= 1: entry n of
    // DeviceDescriptions()) at `mixRate` Hz stereo. False when the output is
    // already open, the rate is outside kMinRate..kMaxRate, or the device
    // cannot be opened. The output starts stopped: Start() lets it run.
    bool Open(int device, int mixRate, uint32_t flags);
    // The same without a device: mixing happens in Render(), on the caller's
    // thread. Tests and tools use it.
    bool OpenOffline(int mixRate, uint32_t flags);
    // Closes the device and releases every module. Safe when not open. A
    // sounding device first fades out: Free waits (at most 150 ms) until the
    // callback has played the fade to silence, so the close never clicks.
    void Free();
    bool IsOpen() const;
    int MixRate() const;

    // The room reverb: `volume` is the wet level 0..1, `decay` the RT60 in
    // seconds, `damping` the high-frequency decay ratio 0..2. A negative
    // value leaves that setting as it is. `environment`, the number of a
    // room preset, is accepted and not used: the three values describe the
    // room whole. False unless the output was opened with kDevice3D.
    bool SetReverbParameters(int environment, float volume, float decay, float damping);

    // Loads a module (any format libopenmpt reads: MO3, XM, IT, S3M, MOD,
    // ...) from memory; the bytes may be released right after. 0 on failure.
    // The module plays once and ends; it is stopped and at its start.
    Handle LoadModule(std::span<const uint8_t> data, uint32_t flags);
    // The same, keeping the module only when what it holds once loaded is at
    // most `allowance` bytes; otherwise it is released again and 0 returned,
    // with `cost.overAllowance` set. `cost.bytes` is what it held either way
    // (0 when it could not be loaded at all): see LoadCost.
    Handle LoadModuleWithin(std::span<const uint8_t> data, uint32_t flags, uint64_t allowance, LoadCost& cost);

    bool Start();                   // the whole output runs
    bool Stop();                    // the whole output pauses; modules keep their positions
    bool IsRunning() const;
    bool SetVolume(int percent);    // 0..100, a linear gain on the mix
    int Volume() const;

    bool Play(Handle h);            // plays from the module's current position
    // Restarts from order 0, row 0 with the playback state reset (tempo,
    // global volume, channels); `flags` replaces the load flags unless it is
    // kKeepFlags.
    bool PlayFromStart(Handle h, int32_t flags = kKeepFlags);
    bool StopChannel(Handle h);     // that module stops where it is
    // True while the module plays: played and not stopped, and its song has
    // not ended. A paused output does not change the answer.
    bool IsActive(Handle h) const;

    // Magnitudes of a Hann-windowed FFT of the last 512 samples the module
    // put into the mix (left and right averaged): 256 values, a full-scale
    // sine centred on a bin reads 1.0 there. False (and `bins` untouched)
    // for an unknown handle.
    bool GetFft512(Handle h, std::span<float, kFftBins> bins) const;

    bool GetPosition(Handle h, Position& position) const;
    // Moves the module to `seconds` into its song (clamped to 0..length),
    // replaying the song's effects up to there, so that tempo and volumes
    // are as if it had played through. Playing or not stays as it was; a
    // sounding module crossfades from where it was, and an ended one can
    // play again. False for an unknown handle or a position that is not a
    // number.
    bool Seek(Handle h, double seconds);

    // Offline only: mixes interleaved stereo frames into `interleaved`
    // (its size must be even). Returns the frames written, 0 when the output
    // is not open offline.
    size_t Render(std::span<float> interleaved);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sound::output
