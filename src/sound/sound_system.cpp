#include "sound/sound_system.h"

#include <cstdlib>
#include <span>

#include "archive/archive.h"
#include "log/log.h"

namespace sound {

using logging::Log;

namespace {

// The cave preset of the reverb: environment 8, wet 0.5, 2.886 s, damping 1.304.
constexpr int kCaveEnvironment = 8;
constexpr float kCaveVolume = 0.5f;
constexpr float kCaveDecay = 2.886f;
constexpr float kCaveDamping = 1.304f;

constexpr float kSpectrumInterval = 0.05f;   // at most 20 reads a second

}  // namespace

bool SoundSystem::InitSound(int soundDevice, int mixRate, uint32_t soundFlags, const char* archivePath,
                            const char* password) {
    Log("<hr>InitSound:");
    bool opened = mode_ == Mode::Offline ? output_.OpenOffline(mixRate, soundFlags)
                                         : output_.Open(soundDevice, mixRate, soundFlags);
    if (!opened) {
        Log("FAILED!");
        return false;
    }
    if (soundFlags != 0) {
        output_.SetReverbParameters(kCaveEnvironment, kCaveVolume, kCaveDecay, kCaveDamping);
        musicFlags = kMusicFlagsReverb;
    } else {
        musicFlags = kMusicFlagsPlain;
    }
    LoadBank(archivePath, password ? password : archive::ArchivePassword());
    output_.Start();
    return true;
}

// One module at a time: each member's bytes are released right after its
// load, so at most one unpacked module is held at once. A member larger than
// a module may be is refused before anything is allocated for it, with one
// line that says why before the line every track gets.
void SoundSystem::LoadBank(const char* archivePath, const char* password) {
    for (int i = 0; i < kTrackCount; ++i) {
        const char* member = resources::kTracks[i].member;
        archive::BoundedExtraction extraction =
            archive::ExtractMemberWithin(member, archivePath, password, resources::kMaxModuleMemberBytes);
        if (extraction.overLimit)
            Log("InitSound::Refused(%d %s: %u bytes unpacked, more than the %u a module may have)", i, member,
                unsigned(extraction.claimedSize), unsigned(resources::kMaxModuleMemberBytes));
        const archive::MemberBuffer& buffer = extraction.buffer;
        tracks[i].music = buffer.data ? output_.LoadModule(buffer.bytes(), musicFlags) : 0;
        Log("InitSound::Music(%d %s): %s", i, member, tracks[i].music ? "loaded" : "not loaded");
        tracks[i].title = resources::kTracks[i].title;
        extraction.buffer.data.reset();
    }
}

void SoundSystem::ShutdownSound() {
    output_.Stop();
    output_.Free();
}

void SoundSystem::SetVolume(int percent) { output_.SetVolume(percent); }

bool SoundSystem::IsPlaying() const {
    if (!output_.IsRunning()) return false;
    return (playing && !stopped) || output_.IsActive(tracks[currentTrack].music);
}

bool SoundSystem::StartFirstTrack() { return output_.Play(tracks[currentTrack].music); }

void SoundSystem::StartCurrentFromTop() { output_.PlayFromStart(tracks[currentTrack].music, output::kKeepFlags); }

void SoundSystem::Next() {
    output_.StopChannel(tracks[currentTrack].music);
    currentTrack = currentTrack == kTrackCount - 1 ? 0 : currentTrack + 1;
    StartCurrentFromTop();
}

void SoundSystem::Previous() {
    output_.StopChannel(tracks[currentTrack].music);
    currentTrack = currentTrack == 0 ? kTrackCount - 1 : currentTrack - 1;
    StartCurrentFromTop();
}

void SoundSystem::UpdateTransport(const TransportClicks& clicked) {
    // Auto-advance: only while the playlist runs by itself. A module that
    // never loaded is never active, so such tracks pass one per frame.
    bool active = output_.IsActive(tracks[currentTrack].music);
    if (!active && playing && !stopped) Next();

    if (clicked[kStopButton]) {
        playing = false;
        stopped = !stopped;
        output_.StopChannel(tracks[currentTrack].music);
        output_.Stop();
    }
    if (clicked[kPlayButton]) {
        stopped = false;
        playing = !playing;
        output_.Start();
        output_.Play(tracks[currentTrack].music);
    }
    if (clicked[kPreviousButton]) Previous();
    if (clicked[kNextButton]) Next();
}

void SoundSystem::UpdateSpectrumLevel(float elapsed) {
    if (elapsed - lastSpectrumTime >= kSpectrumInterval) {
        output_.GetFft512(tracks[currentTrack].music, std::span<float, output::kFftBins>(spectrum.data(), output::kFftBins));
        lastSpectrumTime = elapsed;
    }
    float sum = 0.0f;
    for (int i = 7; i >= 0; --i) sum += spectrum[i];
    spectrumLevel = sum * 100.0f;
}

std::vector<std::string> SoundSystem::DeviceDescriptions() { return output::DeviceDescriptions(); }

bool SoundSystem::ProbeReverb() {
    output::Output probe;
    bool ok = probe.Open(-1, 44100, output::kDevice3D);
    if (!ok) Log("No EAX");
    probe.Free();
    return ok;
}

}  // namespace sound
