// The mixer and the module operations of the sound output, over libopenmpt.
#include "sound/output.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/output_impl.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sound::output {

void ModuleDeleter::operator()(openmpt_module* module) const { openmpt_module_destroy(module); }

namespace {

constexpr double kRampSeconds = 0.005;
constexpr uint32_t kSlotBits = 8;

// Denormal floats in a decaying reverb tail cost a hundred times a normal
// multiply; flush them to zero while mixing and put the caller's mode back.
class FlushDenormals {
public:
#if defined(__SSE__)
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned int saved_;
#endif
};

Handle MakeHandle(size_t slot, uint32_t generation) {
    return (generation << kSlotBits) | uint32_t(slot + 1);
}

// The first song of the file, chosen explicitly rather than left to the
// library's default, which for some formats plays every subsong in turn.
// At its end the song stops dead; the mixer ramps the last note out itself
// (Impl::StartEndRamp), so the ending is the same whatever the library does.
void SelectFirstSong(openmpt_module* module) {
    openmpt_module_select_subsong(module, 0);
    openmpt_module_ctl_set_text(module, "play.at_end", "stop");
}

ModulePtr CreateModule(std::span<const uint8_t> data) {
    if (data.empty()) return nullptr;
    int error = 0;
    const char* message = nullptr;
    openmpt_module* module = openmpt_module_create_from_memory2(
        data.data(), data.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, &error,
        &message, nullptr);
    if (message) openmpt_free_string(message);
    if (module) SelectFirstSong(module);
    return ModulePtr(module);
}

void ApplyFlags(openmpt_module* module, uint32_t flags) {
    // -1 is libopenmpt's default ramping, 0 turns it off.
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                    (flags & kMusicRamp) ? -1 : 0);
    openmpt_module_set_repeat_count(module, 0);
}

// Ramps count frames, so that a fade ends on an exact frame and a pausing
// output or a stopping module keeps the position it faded out at.
inline int StepRamp(int ramp, bool up, int rampFrames) {
    return up ? std::min(ramp + 1, rampFrames) : std::max(ramp - 1, 0);
}

// The mix can go past full scale, most of all when the cave reverb adds its
// tail on top of a loud song. Below the knee (-3 dBFS) a sample passes
// untouched; above it, a tanh curve that leaves the knee with slope 1 bends
// the peak toward full scale without ever reaching it. The curve has no
// memory, so there is no gain that could pump, and no lookahead delay.
constexpr float kLimiterKnee = 0.70794578f;        // -3 dBFS
constexpr float kLimiterCeiling = 0.99996948f;     // 1 - 2^-15: short of full scale in 16 bits too

inline float SoftLimit(float x) {
    const float a = std::fabs(x);
    if (a <= kLimiterKnee) return x;
    constexpr float kRoom = 1.0f - kLimiterKnee;
    const float y = std::min(kLimiterKnee + kRoom * std::tanh((a - kLimiterKnee) / kRoom), kLimiterCeiling);
    return std::copysign(y, x);
}

// One step of a linear ramp of `value` toward `target`.
inline float StepToward(float value, float target, float step) {
    if (value < target) return std::min(target, value + step);
    if (value > target) return std::max(target, value - step);
    return value;
}

std::string Metadata(openmpt_module* module, const char* key) {
    const char* text = openmpt_module_get_metadata(module, key);
    if (!text) return {};
    std::string result = text;
    openmpt_free_string(text);
    return result;
}

}  // namespace

// ---- mixing (audio callback or Render) -------------------------------------

void Impl::Mix(float* interleaved, size_t frames) {
    FlushDenormals flush;
    while (frames > 0) {
        size_t n = std::min(frames, kBlock);
        // A pausing output stops exactly where its fade-out ends, so that
        // the modules resume from there.
        if (!running && pauseRamp > 0) n = std::min(n, size_t(pauseRamp));
        MixBlock(interleaved, n);
        interleaved += 2 * n;
        frames -= n;
    }
}

void Impl::MixBlock(float* out, size_t frames) {
    const float step = 1.0f / float(rampFrames);
    if (!running && pauseRamp == 0) {
        // Paused: nothing advances; every module contributes silence.
        std::fill(out, out + 2 * frames, 0.0f);
        std::fill(chL.begin(), chL.begin() + frames, 0.0f);
        std::fill(chR.begin(), chR.begin() + frames, 0.0f);
        for (auto& ch : channels)
            if (ch && ch->silentFrames < kFftSize) {
                for (size_t i = 0; i < frames && ch->silentFrames < kFftSize; ++i, ++ch->silentFrames) {
                    ch->ring[ch->ringPos] = 0.0f;
                    ch->ringPos = (ch->ringPos + 1) % kFftSize;
                }
            }
        return;
    }
    std::fill(mixL.begin(), mixL.begin() + frames, 0.0f);
    std::fill(mixR.begin(), mixR.begin() + frames, 0.0f);
    std::fill(sendL.begin(), sendL.begin() + frames, 0.0f);
    std::fill(sendR.begin(), sendR.begin() + frames, 0.0f);
    bool sent = false;
    for (auto& ch : channels) {
        if (!ch || !MixChannel(*ch, frames)) continue;
        for (size_t i = 0; i < frames; ++i) {
            mixL[i] += chL[i];
            mixR[i] += chR[i];
        }
        if (reverbEnabled && (ch->flags & kMusicReverb)) {
            sent = true;
            for (size_t i = 0; i < frames; ++i) {
                sendL[i] += chL[i];
                sendR[i] += chR[i];
            }
        }
    }
    // The reverb runs while something is sent and until its tail has died
    // away (120 dB below the last input), then it costs nothing.
    reverbIdleFrames = sent ? 0 : reverbIdleFrames + long(frames);
    if (reverbEnabled && reverbIdleFrames < reverbTailFrames)
        reverb.Process({sendL.data(), frames}, {sendR.data(), frames}, {mixL.data(), frames}, {mixR.data(), frames});

    for (size_t i = 0; i < frames; ++i) {
        pauseRamp = StepRamp(pauseRamp, running, rampFrames);
        volumeGain = StepToward(volumeGain, volumeTarget, step);
        const float g = float(pauseRamp) * step * volumeGain;
        out[2 * i] = SoftLimit(mixL[i] * g);
        out[2 * i + 1] = SoftLimit(mixR[i] * g);
    }
}

// Renders one module's share of the block into chL/chR; false when it
// contributed nothing.
bool Impl::MixChannel(Channel& ch, size_t frames) {
    const bool sounding = !ch.ended && (ch.playing || ch.ramp > 0);
    const bool tail = ch.tailPos < ch.tailLen;
    if (!sounding && !tail) {
        for (size_t i = 0; i < frames && ch.silentFrames < kFftSize; ++i, ++ch.silentFrames) {
            ch.ring[ch.ringPos] = 0.0f;
            ch.ringPos = (ch.ringPos + 1) % kFftSize;
        }
        return false;
    }
    size_t got = 0;
    bool endedNow = false;
    if (sounding) {
        // A stopping module renders only to the end of its fade-out, so that
        // it keeps the position it was stopped at.
        const size_t wanted = ch.playing ? frames : std::min(frames, size_t(ch.ramp));
        got = openmpt_module_read_float_stereo(ch.module.get(), rate, wanted, chL.data(), chR.data());
        const float step = 1.0f / float(rampFrames);
        for (size_t i = 0; i < got; ++i) {
            ch.ramp = StepRamp(ch.ramp, ch.playing, rampFrames);
            const float gain = float(ch.ramp) * step;
            chL[i] *= gain;
            chR[i] *= gain;
        }
        if (got > 0) {
            ch.lastL = chL[got - 1];
            ch.lastR = chR[got - 1];
        }
        if (got < wanted) {
            ch.ended = true;
            ch.playing = false;
            ch.ramp = 0;
            endedNow = true;
        }
    }
    std::fill(chL.begin() + got, chL.begin() + frames, 0.0f);
    std::fill(chR.begin() + got, chR.begin() + frames, 0.0f);
    for (size_t i = 0; i < frames && ch.tailPos < ch.tailLen; ++i, ++ch.tailPos) {
        chL[i] += ch.tailL[ch.tailPos];
        chR[i] += ch.tailR[ch.tailPos];
    }
    if (endedNow) StartEndRamp(ch, got, frames);
    for (size_t i = 0; i < frames; ++i) {
        ch.ring[ch.ringPos] = 0.5f * (chL[i] + chR[i]);
        ch.ringPos = (ch.ringPos + 1) % kFftSize;
    }
    ch.silentFrames = 0;
    return true;
}

// A song may stop dead on a loud note. From the frame where it stopped, its
// last sample falls linearly to zero over the ramp time: the part that fits
// goes into this block, the rest joins what is left of the restart tail and
// plays in the next blocks.
void Impl::StartEndRamp(Channel& ch, size_t at, size_t frames) {
    const size_t length = ch.tailL.size();
    const size_t leftover = ch.tailLen - ch.tailPos;
    std::copy(ch.tailL.begin() + ch.tailPos, ch.tailL.begin() + ch.tailLen, ch.tailL.begin());
    std::copy(ch.tailR.begin() + ch.tailPos, ch.tailR.begin() + ch.tailLen, ch.tailR.begin());
    std::fill(ch.tailL.begin() + leftover, ch.tailL.end(), 0.0f);
    std::fill(ch.tailR.begin() + leftover, ch.tailR.end(), 0.0f);
    size_t carried = 0;
    for (size_t k = 0; k < length; ++k) {
        const float fade = 1.0f - float(k + 1) / float(length);
        const float l = ch.lastL * fade, r = ch.lastR * fade;
        if (at + k < frames) {
            chL[at + k] += l;
            chR[at + k] += r;
        } else {
            ch.tailL[carried] += l;
            ch.tailR[carried] += r;
            ++carried;
        }
    }
    ch.tailPos = 0;
    ch.tailLen = std::max(leftover, carried);
    ch.lastL = ch.lastR = 0.0f;
}

Channel* Impl::Find(Handle h) const {
    size_t slot = size_t(h & ((1u << kSlotBits) - 1));
    if (slot == 0 || slot > channels.size()) return nullptr;
    Channel* ch = channels[slot - 1].get();
    return (ch && ch->generation == (h >> kSlotBits)) ? ch : nullptr;
}

// Before a sounding module jumps back to its start, the next few
// milliseconds of where it was are rendered and faded out, so that the jump
// is a short crossfade instead of a click.
void Impl::RenderRestartTail(Channel& ch) {
    const size_t length = ch.tailL.size();
    std::vector<float>& l = ch.tailL;
    std::vector<float>& r = ch.tailR;
    size_t leftover = ch.tailLen - ch.tailPos;   // an earlier tail still fading
    size_t got = 0;
    if (!ch.ended && ch.ramp > 0) {
        // Render behind the unconsumed part of the earlier tail, then merge.
        std::vector<float>& sl = chL;  // the callback is locked out: its scratch is free
        std::vector<float>& sr = chR;
        got = openmpt_module_read_float_stereo(ch.module.get(), rate, length, sl.data(), sr.data());
        for (size_t i = 0; i < got; ++i) {
            float fade = float(ch.ramp) / float(rampFrames) * (1.0f - float(i + 1) / float(length));
            sl[i] *= fade;
            sr[i] *= fade;
        }
        std::fill(sl.begin() + got, sl.begin() + length, 0.0f);
        std::fill(sr.begin() + got, sr.begin() + length, 0.0f);
        for (size_t i = 0; i < leftover; ++i) {
            sl[i] += l[ch.tailPos + i];
            sr[i] += r[ch.tailPos + i];
        }
        std::copy(sl.begin(), sl.begin() + length, l.begin());
        std::copy(sr.begin(), sr.begin() + length, r.begin());
        ch.tailPos = 0;
        ch.tailLen = length;
    }
}

// ---- the operations ---------------------------------------------------------

std::vector<std::string> DeviceDescriptions() { return device::Descriptions(); }

Output::Output() : impl_(std::make_unique<Impl>()) {}

Output::~Output() { Free(); }

namespace {

void PrepareMixer(Impl& impl, int rate, uint32_t flags) {
    impl.rate = rate;
    impl.device3D = (flags & kDevice3D) != 0;
    impl.rampFrames = std::max(1, int(std::lround(rate * kRampSeconds)));
    for (auto* v : {&impl.mixL, &impl.mixR, &impl.sendL, &impl.sendR, &impl.chL, &impl.chR})
        v->assign(std::max(Impl::kBlock, size_t(impl.rampFrames)), 0.0f);
    impl.reverb.Prepare(rate);
    impl.reverbEnabled = false;
    impl.reverbIdleFrames = 0;
    impl.reverbTailFrames = 0;
    impl.running = false;
    impl.pauseRamp = 0;
    impl.volume = 100;
    impl.volumeTarget = impl.volumeGain = 1.0f;
}

bool RateAllowed(int rate) { return rate >= kMinRate && rate <= kMaxRate; }

}  // namespace

bool Output::Open(int deviceNumber, int mixRate, uint32_t flags) {
    if (impl_->open || !RateAllowed(mixRate)) return false;
    PrepareMixer(*impl_, mixRate, flags);
    const bool opened = deviceNumber == kSilentDevice ? silent::Start(*impl_) : device::OpenDevice(*impl_, deviceNumber, mixRate);
    if (!opened) return false;
    impl_->open = true;
    impl_->offline = false;
    return true;
}

bool Output::OpenOffline(int mixRate, uint32_t flags) {
    if (impl_->open || !RateAllowed(mixRate)) return false;
    PrepareMixer(*impl_, mixRate, flags);
    impl_->open = true;
    impl_->offline = true;
    return true;
}

void Output::Free() {
    if (!impl_->open) return;
    silent::Stop(*impl_);
    device::FadeOutBeforeClose(*impl_);   // the stop ramp plays out instead of being cut
    device::CloseDevice(*impl_);   // the callback has returned for good after this
    for (auto& ch : impl_->channels) ch.reset();
    impl_->open = false;
    impl_->offline = false;
    impl_->running = false;
}

bool Output::IsOpen() const { return impl_->open; }
int Output::MixRate() const { return impl_->open ? impl_->rate : 0; }

bool Output::SetReverbParameters(int environment, float volume, float decay, float damping) {
    if (!impl_->open || !impl_->device3D) return false;
    DeviceLock lock(*impl_);
    Reverb& r = impl_->reverb;
    r.SetParameters(decay < 0 ? r.decaySeconds() : decay, damping < 0 ? r.hfRatio() : damping,
                    volume < 0 ? r.wet() : volume);
    if (environment >= 0) impl_->environment = environment;
    impl_->reverbEnabled = true;
    // The tail has fallen by 120 dB after twice the longer of its decay times.
    float longest = r.decaySeconds() * std::max(1.0f, r.hfRatio());
    impl_->reverbTailFrames = long(2.0f * longest * float(impl_->rate)) + long(Impl::kBlock);
    return true;
}

Handle Output::LoadModule(std::span<const uint8_t> data, uint32_t flags) {
    if (!impl_->open) return 0;
    ModulePtr module = CreateModule(data);
    if (!module) return 0;
    ApplyFlags(module.get(), flags);
    auto ch = std::make_unique<Channel>();
    ch->module = std::move(module);
    ch->flags = flags;
    ch->tailL.assign(size_t(impl_->rampFrames), 0.0f);
    ch->tailR.assign(size_t(impl_->rampFrames), 0.0f);
    ch->silentFrames = kFftSize;
    DeviceLock lock(*impl_);
    for (size_t slot = 0; slot < impl_->channels.size(); ++slot) {
        if (impl_->channels[slot]) continue;
        uint32_t generation = impl_->nextGeneration++;
        if (impl_->nextGeneration >= (1u << (32 - kSlotBits))) impl_->nextGeneration = 1;
        ch->generation = generation;
        impl_->channels[slot] = std::move(ch);
        return MakeHandle(slot, generation);
    }
    return 0;
}

bool Output::Start() {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    impl_->running = true;
    return true;
}

bool Output::Stop() {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    impl_->running = false;
    return true;
}

bool Output::IsRunning() const {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    return impl_->running;
}

bool Output::SetVolume(int percent) {
    if (!impl_->open) return false;
    percent = std::clamp(percent, 0, 100);
    DeviceLock lock(*impl_);
    impl_->volume = percent;
    impl_->volumeTarget = float(percent) / 100.0f;
    return true;
}

int Output::Volume() const {
    if (!impl_->open) return 0;
    DeviceLock lock(*impl_);
    return impl_->volume;
}

bool Output::Play(Handle h) {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    Channel* ch = impl_->Find(h);
    if (!ch) return false;
    ch->playing = true;
    return true;
}

bool Output::PlayFromStart(Handle h, int32_t flags) {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    Channel* ch = impl_->Find(h);
    if (!ch) return false;
    impl_->RenderRestartTail(*ch);
    if (flags != kKeepFlags) {
        ch->flags = uint32_t(flags);
        ApplyFlags(ch->module.get(), ch->flags);
    }
    // Seeking by time replays the song's effects from the top, which resets
    // tempo, speed, global volume and every channel, and it also brings back
    // a song that has already ended.
    SelectFirstSong(ch->module.get());
    openmpt_module_set_position_seconds(ch->module.get(), 0.0);
    ch->ended = false;
    ch->ramp = 0;
    ch->playing = true;
    return true;
}

bool Output::StopChannel(Handle h) {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    Channel* ch = impl_->Find(h);
    if (!ch) return false;
    ch->playing = false;
    return true;
}

bool Output::IsActive(Handle h) const {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    const Channel* ch = impl_->Find(h);
    return ch && ch->playing && !ch->ended;
}

bool Output::GetFft512(Handle h, std::span<float, kFftBins> bins) const {
    if (!impl_->open) return false;
    std::array<float, kFftSize> samples;
    {
        DeviceLock lock(*impl_);
        const Channel* ch = impl_->Find(h);
        if (!ch) return false;
        // Oldest first: the ring's write position holds the oldest sample.
        size_t split = ch->ringPos;
        std::copy(ch->ring.begin() + split, ch->ring.end(), samples.begin());
        std::copy(ch->ring.begin(), ch->ring.begin() + split, samples.begin() + (kFftSize - split));
    }
    SpectrumOf(samples, bins);
    return true;
}

bool Output::GetPosition(Handle h, Position& position) const {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    const Channel* ch = impl_->Find(h);
    if (!ch) return false;
    position.order = openmpt_module_get_current_order(ch->module.get());
    position.row = openmpt_module_get_current_row(ch->module.get());
    position.seconds = openmpt_module_get_position_seconds(ch->module.get());
    position.length = openmpt_module_get_duration_seconds(ch->module.get());
    return true;
}

bool Output::Seek(Handle h, double seconds) {
    if (!impl_->open || !std::isfinite(seconds)) return false;
    // The callback is locked out while the module moves: libopenmpt's module
    // is not to be read and moved at once.
    DeviceLock lock(*impl_);
    Channel* ch = impl_->Find(h);
    if (!ch) return false;
    openmpt_module* module = ch->module.get();
    const double target = std::clamp(seconds, 0.0, std::max(0.0, openmpt_module_get_duration_seconds(module)));
    impl_->RenderRestartTail(*ch);
    openmpt_module_set_position_seconds(module, target);
    ch->ended = false;
    ch->ramp = 0;
    return true;
}

size_t Output::Render(std::span<float> interleaved) {
    if (!impl_->open || !impl_->offline) return 0;
    size_t frames = interleaved.size() / 2;
    impl_->Mix(interleaved.data(), frames);
    return frames;
}

bool DescribeModule(std::span<const uint8_t> data, ModuleInfo& info) {
    ModulePtr module = CreateModule(data);
    if (!module) return false;
    openmpt_module* m = module.get();
    info.format = Metadata(m, "type");
    info.formatName = Metadata(m, "type_long");
    info.container = Metadata(m, "container");
    info.originalFormat = Metadata(m, "originaltype");
    info.originalFormatName = Metadata(m, "originaltype_long");
    info.title = Metadata(m, "title");
    info.seconds = openmpt_module_get_duration_seconds(m);
    info.channels = openmpt_module_get_num_channels(m);
    info.orders = openmpt_module_get_num_orders(m);
    info.patterns = openmpt_module_get_num_patterns(m);
    info.instruments = openmpt_module_get_num_instruments(m);
    info.samples = openmpt_module_get_num_samples(m);
    return true;
}

void ToPcm16(std::span<const float> in, std::span<int16_t> out) {
    size_t n = std::min(in.size(), out.size());
    for (size_t i = 0; i < n; ++i) {
        float v = std::clamp(in[i], -1.0f, 1.0f) * 32767.0f;
        out[i] = int16_t(std::lround(v));
    }
}

}  // namespace sound::output
