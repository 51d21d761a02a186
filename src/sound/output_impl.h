// Inside the sound output: the state the main thread and the audio callback
// share, and the split of the work between output*.cpp files. Only the
// output*.cpp files include this header.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "sound/output.h"
#include "sound/reverb.h"

struct openmpt_module;

namespace sound::output {

struct ModuleDeleter {
    void operator()(openmpt_module* module) const;
};
using ModulePtr = std::unique_ptr<openmpt_module, ModuleDeleter>;

// One loaded module. Fields marked [lock] are shared with the callback and
// touched by the main thread only while it holds the device lock.
struct Channel {
    ModulePtr module;
    uint32_t flags = 0;              // [lock]
    bool playing = false;            // [lock] wanted: played and not stopped
    bool ended = false;              // [lock] the song has reached its end
    int ramp = 0;                    // [lock] start/stop ramp, 0..rampFrames (silent..full)
    // The last kFftSize samples it put into the mix, mono, as a ring.
    std::array<float, kFftSize> ring{};   // [lock]
    size_t ringPos = 0;                   // [lock]
    int silentFrames = 0;                 // [lock] zeros written since it last sounded
    // What it played just before a restart, faded out, mixed in while the
    // restarted song fades in.
    std::vector<float> tailL, tailR;      // [lock] sized at load, never grown
    size_t tailPos = 0, tailLen = 0;      // [lock]
    float lastL = 0.0f, lastR = 0.0f;     // [lock] its last rendered frame, where an end ramp starts
    uint32_t generation = 0;
};

// The silent output: a thread of its own stands in for the device's
// callback, mixes at the output's rate by the clock and throws the sound
// away, so that songs end and the bass level moves as with a device.
struct SilentOutput {
    std::mutex lock;               // the device lock of the silent output
    std::atomic<bool> quit{false};
    std::thread thread;
};

struct Impl {
    HostTraits host;                 // the platform's, for the output's life
    // Set by Open/OpenOffline, constant while open.
    bool open = false;
    bool offline = false;
    bool device3D = false;
    int rate = 0;
    int rampFrames = 1;
    uint32_t deviceId = 0;           // SDL audio device, 0 when none
    std::unique_ptr<Transport> transport;   // the platform's, in place of a device
    bool sdlAudioStarted = false;
    // Buffers the callback has filled; the teardown counts them to know the
    // end of the fade-out has gone to the device.
    std::atomic<uint64_t> callbacks{0};
    std::unique_ptr<SilentOutput> silent;   // set while the silent output runs

    // [lock] shared with the callback.
    std::array<std::unique_ptr<Channel>, kMaxModules> channels{};
    bool running = false;
    int pauseRamp = 0;               // 0 (paused) .. rampFrames (running)
    int volume = 100;
    float volumeTarget = 1.0f;
    float volumeGain = 1.0f;
    bool reverbEnabled = false;      // the parameters have been set
    Reverb reverb;
    long reverbIdleFrames = 0;
    long reverbTailFrames = 0;

    // Callback-owned scratch, sized at open.
    static constexpr size_t kBlock = 1024;
    std::vector<float> mixL, mixR, sendL, sendR, chL, chR;

    uint32_t nextGeneration = 1;

    // output_mixer.cpp: the audio callback's work (Render's, offline).
    void Mix(float* interleaved, size_t frames);
    void MixBlock(float* interleaved, size_t frames);
    bool MixChannel(Channel& ch, size_t frames);
    void StartEndRamp(Channel& ch, size_t at, size_t frames);
    // Main thread, under the device lock, before a sounding module jumps.
    void RenderRestartTail(Channel& ch);

    // output.cpp
    Channel* Find(Handle h) const;
};

// output.cpp: a module read from memory, its first song selected; null when
// libopenmpt cannot read it. The player and the module info both load
// modules this way, so that what a tool describes is what the disk plays.
ModulePtr CreateModule(std::span<const uint8_t> data);

// output_device.cpp: the SDL side.
namespace device {
std::vector<std::string> Descriptions();
bool OpenDevice(Impl& impl, int device, int rate);
// Pauses the output and waits (briefly, bounded) until the callback has
// played the fade-out to silence and handed it to the device.
void FadeOutBeforeClose(Impl& impl);
void CloseDevice(Impl& impl);
void Lock(const Impl& impl);
void Unlock(const Impl& impl);
}  // namespace device

// output_silent.cpp: the silent output.
namespace silent {
bool Start(Impl& impl);
void Stop(Impl& impl);   // safe when not running
}  // namespace silent

// RAII hold of the device lock (nothing to hold offline).
class DeviceLock {
public:
    explicit DeviceLock(const Impl& impl) : impl_(impl) { device::Lock(impl_); }
    ~DeviceLock() { device::Unlock(impl_); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    const Impl& impl_;
};

// output_fft.cpp: the FFT of a module's last samples.
void SpectrumOf(const std::array<float, kFftSize>& samples, std::span<float, kFftBins> bins);

}  // namespace sound::output
