#include "sound/sound_system.h"

#include <cstdlib>
#include <span>

#include "log/log.h"

namespace sound {

using logging::Log;

namespace {

constexpr float kSpectrumInterval = 0.05f;   // at most 20 reads a second
// The bass: the lowest eight bins, about 86 Hz each at 44.1 kHz.
constexpr int kBassBins = 8;
// The reverb probe asks for 44.1 kHz, a rate every output takes, so that only
// the 3D support decides its answer.
constexpr int kProbeRate = kDefaultMixRate;

}  // namespace

bool ApplyReverb(output::Output& out, const ReverbPreset& preset) {
    return out.SetReverbParameters(preset.environment, preset.volume, preset.decay, preset.damping);
}

bool SoundSystem::InitSound(int soundDevice, int mixRate, uint32_t soundFlags, resources::AssetSource& assets) {
    Log("<hr>InitSound:");
    bool opened = mode_ == Mode::Offline ? output_.OpenOffline(mixRate, soundFlags)
                                         : output_.Open(soundDevice, mixRate, soundFlags);
    if (!opened) {
        Log("FAILED!");
        return false;
    }
    if (soundFlags != 0) {
        ApplyReverb(output_, kCaveReverb);
        musicFlags_ = kMusicFlagsReverb;
    } else {
        musicFlags_ = kMusicFlagsPlain;
    }
    LoadBank(assets);
    output_.Start();
    return true;
}

// One module at a time: each member's bytes are released right after its
// load, so at most one unpacked module is held at once. A member larger than
// a module may be is refused before anything is allocated for it, and a
// module that holds more once loaded than the bank's budget has left is
// released again; either gets one line that says why before the line every
// track gets. The pictures' share of the budget is set aside first, as they
// load after the modules. The rest of the bank loads on.
void SoundSystem::LoadBank(resources::AssetSource& assets) {
    uint64_t left = bankBudget_ > resources::kPictureBankBytes ? bankBudget_ - resources::kPictureBankBytes : 0;
    for (int i = 0; i < kTrackCount; ++i) {
        const char* member = resources::kTracks[i].member;
        resources::MemberRead read = assets.Read(member, resources::kMaxModuleMemberBytes);
        if (read.overLimit)
            Log("InitSound::Refused(%d %s: %u bytes unpacked, more than the %u a module may have)", i, member,
                unsigned(read.claimedSize), unsigned(resources::kMaxModuleMemberBytes));
        output::LoadCost cost;
        tracks_[i].music = read.data ? output_.LoadModuleWithin(read.bytes(), musicFlags_, left, cost) : 0;
        if (cost.overAllowance)
            Log("InitSound::Refused(%d %s: %llu bytes once loaded, more than the %llu left of the %llu-byte bank "
                "budget)",
                i, member, static_cast<unsigned long long>(cost.bytes), static_cast<unsigned long long>(left),
                static_cast<unsigned long long>(bankBudget_));
        else if (tracks_[i].music)
            left -= cost.bytes;
        Log("InitSound::Music(%d %s): %s", i, member, tracks_[i].music ? "loaded" : "not loaded");
        if (!tracks_[i].music) logging::Notice(logging::NoticeKind::MemberUnreadable, member);
        tracks_[i].title = resources::kTracks[i].title;
        read.data.reset();
    }
}

void SoundSystem::ShutdownSound() {
    output_.Stop();
    output_.Free();
}

void SoundSystem::SetVolume(int percent) { output_.SetVolume(percent); }

bool SoundSystem::SeekCurrent(double seconds) { return output_.Seek(tracks_[currentTrack_].music, seconds); }

size_t SoundSystem::Render(std::span<float> interleaved) { return output_.Render(interleaved); }

bool SoundSystem::IsPlaying() const {
    if (!output_.IsRunning()) return false;
    return (playing_ && !stopped_) || output_.IsActive(tracks_[currentTrack_].music);
}

bool SoundSystem::StartFirstTrack() { return output_.Play(tracks_[currentTrack_].music); }

void SoundSystem::StartCurrentFromTop() { output_.PlayFromStart(tracks_[currentTrack_].music, output::kKeepFlags); }

void SoundSystem::Next() {
    output_.StopChannel(tracks_[currentTrack_].music);
    currentTrack_ = currentTrack_ == kTrackCount - 1 ? 0 : currentTrack_ + 1;
    StartCurrentFromTop();
}

void SoundSystem::Previous() {
    output_.StopChannel(tracks_[currentTrack_].music);
    currentTrack_ = currentTrack_ == 0 ? kTrackCount - 1 : currentTrack_ - 1;
    StartCurrentFromTop();
}

void SoundSystem::UpdateTransport(const TransportClicks& clicked) {
    // Auto-advance: only while the playlist runs by itself. A module that
    // never loaded is never active, so such tracks pass one per frame.
    bool active = output_.IsActive(tracks_[currentTrack_].music);
    if (!active && playing_ && !stopped_) Next();

    if (clicked[kStopButton]) {
        playing_ = false;
        stopped_ = !stopped_;
        output_.StopChannel(tracks_[currentTrack_].music);
        output_.Stop();
    }
    if (clicked[kPlayButton]) {
        stopped_ = false;
        playing_ = !playing_;
        output_.Start();
        output_.Play(tracks_[currentTrack_].music);
    }
    if (clicked[kPreviousButton]) Previous();
    if (clicked[kNextButton]) Next();
}

void SoundSystem::UpdateSpectrumLevel(float elapsed) {
    if (elapsed - lastSpectrumTime_ >= kSpectrumInterval) {
        output_.GetFft512(tracks_[currentTrack_].music, std::span<float, output::kFftBins>(spectrum_.data(), output::kFftBins));
        lastSpectrumTime_ = elapsed;
    }
    // Summed from the highest bass bin down: float sums depend on their
    // order, and the band's brightness is cut from this one.
    float sum = 0.0f;
    for (int i = kBassBins - 1; i >= 0; --i) sum += spectrum_[i];
    spectrumLevel_ = sum * 100.0f;
}

std::vector<std::string> SoundSystem::DeviceDescriptions() { return output::DeviceDescriptions(); }

bool SoundSystem::ProbeReverb() {
    output::Output probe;
    bool ok = probe.Open(-1, kProbeRate, kSoundFlagReverb);
    if (!ok) Log("No EAX");
    probe.Free();
    return ok;
}

void SoundSystem::SetPlaylistForTesting(int32_t track, bool playing, bool stopped) {
    if (track >= 0 && track < kTrackCount) currentTrack_ = track;
    playing_ = playing;
    stopped_ = stopped;
}

void SoundSystem::SetBankBudgetForTesting(uint64_t bytes) { bankBudget_ = bytes; }

void SoundSystem::SetSpectrumBinForTesting(size_t bin, float magnitude) {
    if (bin < spectrum_.size()) spectrum_[bin] = magnitude;
}

}  // namespace sound
