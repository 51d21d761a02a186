// A stereo room reverb: an eight-line feedback delay network with a Hadamard
// feedback matrix and a one-pole absorption filter in every line.
//
// The decay time is the RT60 at low and middle frequencies; the high-frequency
// ratio says how much longer (above 1) or shorter (below 1) the top of the
// spectrum rings, the way the "damping" of the classic EAX presets does
// (0 lets the highs die at once, 1 decays every frequency alike, 2 lets them
// ring twice as long).
//
// Prepare allocates; Process never does, so it can run in the audio callback.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace sound {

class Reverb {
public:
    static constexpr int kLines = 8;

    // Sizes the delay lines for a sample rate and clears the state.
    void Prepare(int sampleRate);
    // decaySeconds is clamped to 0.1..20, hfRatio to 0..2 (a tiny floor
    // keeps the filters finite), wet to 0..1.
    void SetParameters(float decaySeconds, float hfRatio, float wet);
    // Silences the network (the tail is dropped).
    void Clear();

    // Feeds one block of the send signal and adds the wet output (already
    // scaled by the wet level) into outL/outR. All spans have the same length.
    void Process(std::span<const float> inL, std::span<const float> inR,
                 std::span<float> outL, std::span<float> outR);

    float decaySeconds() const { return decay_; }
    float hfRatio() const { return hfRatio_; }
    float wet() const { return wet_; }

private:
    void UpdateCoefficients();

    struct Line {
        std::vector<float> buffer;
        size_t pos = 0;
        float b = 0.0f;        // filter gain: DC gain is the loop gain
        float a = 0.0f;        // filter pole: sets the high-frequency gain
        float state = 0.0f;
    };

    // Short allpass filters on the way in smear a drum hit into a dense
    // wash before it reaches the network, so the first echoes do not flutter.
    struct Diffuser {
        std::vector<float> buffer;
        size_t pos = 0;
        float Process(float x) {
            constexpr float kGain = 0.6f;
            float delayed = buffer[pos];
            float v = x + kGain * delayed;
            buffer[pos] = v;
            if (++pos == buffer.size()) pos = 0;
            return delayed - kGain * v;
        }
    };
    static constexpr int kDiffusers = 3;

    int sampleRate_ = 0;
    std::array<Diffuser, kDiffusers> diffuseL_{}, diffuseR_{};
    float decay_ = 1.0f;
    float hfRatio_ = 1.0f;
    float wet_ = 0.0f;
    float outputGain_ = 0.0f;
    std::array<Line, kLines> lines_{};
};

}  // namespace sound
