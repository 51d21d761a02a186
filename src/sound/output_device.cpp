// The SDL side of the sound output: the device list, the device and its lock.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "sound/output_impl.h"

namespace sound::output::device {
namespace {

// SDL keeps a count of subsystem users, so every Output (and the device
// list) can start and stop the audio subsystem on its own.
bool StartAudio() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
void StopAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

// The device's callback and a transport's request are the same work: a
// block mixed, and counted for the teardown's wait.
void FillBlock(Impl& impl, std::span<float> interleaved) {
    impl.Mix(interleaved.data(), interleaved.size() / 2);
    impl.callbacks.fetch_add(1, std::memory_order_release);
}

void SDLCALL FillBuffer(void* userdata, Uint8* stream, int length) {
    FillBlock(*static_cast<Impl*>(userdata),
              {reinterpret_cast<float*>(stream), size_t(length) / sizeof(float) / 2 * 2});
}

void FillForTransport(void* mixer, std::span<float> interleaved) { FillBlock(*static_cast<Impl*>(mixer), interleaved); }

// The platform's transport, when it has one and it can carry the mix here.
// Only the default output can be the transport's: a device picked by name
// is SDL's to open.
bool OpenTransport(Impl& impl, int deviceNumber, int rate) {
    if (!impl.host.transport || deviceNumber > 0) return false;
    std::unique_ptr<Transport> transport = impl.host.transport();
    if (!transport || !transport->Open(rate, MixSource{FillForTransport, &impl})) return false;
    impl.transport = std::move(transport);
    return true;
}

// Long enough for a 5 ms fade and a few device buffers even on a busy
// machine, short enough that a stuck device never holds up the exit.
constexpr auto kFadeTimeout = std::chrono::milliseconds(150);

bool FadeFinished(const Impl& impl) {
    DeviceLock lock(impl);
    return impl.pauseRamp == 0;
}

// Polls `done` every millisecond until it holds or `deadline` passes.
template <typename Done>
bool WaitUntil(const HostTraits& host, Done done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Without threads the audio callback runs on this same thread: the
        // wait must hand the thread back for the fade to be played at all.
        if (!host.threads && host.handBack)
            host.handBack(1);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

std::vector<std::string> Descriptions() {
    std::vector<std::string> names;
    if (!StartAudio()) return names;
    names.emplace_back("Default output");
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        names.emplace_back(name ? name : "Audio output");
    }
    StopAudio();
    return names;
}

bool OpenDevice(Impl& impl, int deviceNumber, int rate) {
    if (deviceNumber < -1) return false;
    if (OpenTransport(impl, deviceNumber, rate)) return true;
    if (!StartAudio()) return false;
    // The name must be read while the subsystem runs; a null name is the
    // system's default output.
    const char* name = nullptr;
    if (deviceNumber > 0) {
        if (deviceNumber > SDL_GetNumAudioDevices(0) || !(name = SDL_GetAudioDeviceName(deviceNumber - 1, 0))) {
            StopAudio();
            return false;
        }
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = BlockFrames(rate, impl.host);
    want.callback = FillBuffer;
    want.userdata = &impl;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts our format and rate for the hardware.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (id == 0) {
        StopAudio();
        return false;
    }
    impl.deviceId = id;
    impl.sdlAudioStarted = true;
    SDL_PauseAudioDevice(id, 0);   // the callback runs from now on; it plays silence until Start
    return true;
}

void FadeOutBeforeClose(Impl& impl) {
    if (impl.deviceId == 0 && !impl.transport) return;
    bool sounding = false;
    {
        DeviceLock lock(impl);
        sounding = impl.running || impl.pauseRamp > 0;
        impl.running = false;
    }
    if (!sounding) return;   // paused and silent already: nothing to play out
    const auto deadline = std::chrono::steady_clock::now() + kFadeTimeout;
    if (!WaitUntil(impl.host, [&] { return FadeFinished(impl); }, deadline)) return;
    // The buffer that ends the fade is handed to the device when the
    // callback returns; once two more have been asked for, it has been
    // taken and is playing or played.
    const uint64_t seen = impl.callbacks.load(std::memory_order_acquire);
    WaitUntil(impl.host, [&] { return impl.callbacks.load(std::memory_order_acquire) >= seen + 2; }, deadline);
}

void CloseDevice(Impl& impl) {
    impl.transport.reset();   // asks for no more of the mix from here on
    if (impl.deviceId != 0) {
        SDL_CloseAudioDevice(impl.deviceId);   // waits for a running callback to return
        impl.deviceId = 0;
    }
    if (impl.sdlAudioStarted) {
        StopAudio();
        impl.sdlAudioStarted = false;
    }
}

void Lock(const Impl& impl) {
    if (impl.deviceId != 0) SDL_LockAudioDevice(impl.deviceId);
    else if (impl.silent) impl.silent->lock.lock();
}

void Unlock(const Impl& impl) {
    if (impl.deviceId != 0) SDL_UnlockAudioDevice(impl.deviceId);
    else if (impl.silent) impl.silent->lock.unlock();
}

}  // namespace sound::output::device
