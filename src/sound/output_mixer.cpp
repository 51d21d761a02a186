// The mixer of the sound output: what the audio callback (or Render, offline)
// runs to fill a block, and the crossfade tails the main thread renders for a
// module that jumps. Nothing here allocates, blocks or logs, so that it can
// run in the callback: the scratch buffers are sized when the output opens,
// and the main thread comes in only while it holds the device lock.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>

#include "sound/output_impl.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sound::output {
namespace {

// Denormal floats in a decaying reverb tail cost a hundred times a normal
// multiply; flush them to zero while mixing and put the caller's mode back.
class FlushDenormals {
public:
#if defined(__SSE__)
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of MXCSR.
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned int saved_;
#endif
};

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

}  // namespace

// Fills `frames` interleaved stereo frames, in blocks no longer than the
// scratch buffers.
void Impl::Mix(float* interleaved, size_t frames) {
    [[maybe_unused]] FlushDenormals flush;   // empty where the processor has no such mode (wasm)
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

}  // namespace sound::output
