#include "sound/reverb.h"

#include <algorithm>
#include <cmath>

namespace sound {
namespace {

// Delay lengths at 44.1 kHz, spread between 31 and 83 ms so that the echo
// density builds up fast and no two lines share a common period.
constexpr std::array<int, Reverb::kLines> kBaseDelays = {1367, 1669, 1901, 2161, 2473, 2777, 3203, 3673};

// Diffuser lengths at 44.1 kHz (about 3 to 11 ms), a little longer on the
// right so that the two sides decorrelate.
constexpr std::array<int, 3> kDiffuserDelays = {139, 211, 337};
constexpr int kRightExtra = 23;

bool IsPrime(int n) {
    if (n < 2) return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

int NextPrime(int n) {
    while (!IsPrime(n)) ++n;
    return n;
}

// In-place orthonormal 8-point Walsh-Hadamard transform: the lossless mixing
// of the feedback path, every line feeding every other with equal weight.
inline void Hadamard8(std::array<float, Reverb::kLines>& v) {
    for (int half = 1; half < Reverb::kLines; half *= 2)
        for (int i = 0; i < Reverb::kLines; i += 2 * half)
            for (int j = i; j < i + half; ++j) {
                float x = v[j], y = v[j + half];
                v[j] = x + y;
                v[j + half] = x - y;
            }
    constexpr float kNorm = 0.35355339059327373f;  // 1/sqrt(8)
    for (float& x : v) x *= kNorm;
}

}  // namespace

void Reverb::Prepare(int sampleRate) {
    sampleRate_ = sampleRate;
    for (int i = 0; i < kLines; ++i) {
        int length = NextPrime(std::max(2, int(std::lround(double(kBaseDelays[i]) * sampleRate / 44100.0))));
        lines_[i].buffer.assign(size_t(length), 0.0f);
        lines_[i].pos = 0;
        lines_[i].state = 0.0f;
    }
    for (int i = 0; i < kDiffusers; ++i) {
        auto size = [&](int base) {
            return size_t(NextPrime(std::max(2, int(std::lround(double(base) * sampleRate / 44100.0)))));
        };
        diffuseL_[i].buffer.assign(size(kDiffuserDelays[i]), 0.0f);
        diffuseR_[i].buffer.assign(size(kDiffuserDelays[i] + kRightExtra), 0.0f);
        diffuseL_[i].pos = diffuseR_[i].pos = 0;
    }
    UpdateCoefficients();
}

void Reverb::SetParameters(float decaySeconds, float hfRatio, float wet) {
    decay_ = std::clamp(decaySeconds, 0.1f, 20.0f);
    hfRatio_ = std::clamp(hfRatio, 0.0f, 2.0f);
    wet_ = std::clamp(wet, 0.0f, 1.0f);
    UpdateCoefficients();
}

void Reverb::Clear() {
    for (Line& line : lines_) {
        std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
        line.state = 0.0f;
    }
    for (auto* bank : {&diffuseL_, &diffuseR_})
        for (Diffuser& d : *bank) std::fill(d.buffer.begin(), d.buffer.end(), 0.0f);
}

// Each line loses 60 dB over `decay_` seconds whatever its length: the gain
// per pass is 10^(-3 * length / (rate * T60)). The one-pole filter keeps that
// gain at DC and reaches the gain for T60 * hfRatio at the Nyquist frequency.
void Reverb::UpdateCoefficients() {
    if (sampleRate_ <= 0) return;
    double meanGainSquared = 0.0;
    double hfDecay = std::max(double(hfRatio_), 0.01) * decay_;
    for (Line& line : lines_) {
        double length = double(line.buffer.size());
        double gLow = std::pow(10.0, -3.0 * length / (sampleRate_ * double(decay_)));
        double gHigh = std::pow(10.0, -3.0 * length / (sampleRate_ * hfDecay));
        double a = (gLow - gHigh) / (gLow + gHigh);
        line.a = float(a);
        line.b = float(gLow * (1.0 - a));
        meanGainSquared += gLow * gLow / kLines;
    }
    // An impulse leaves energy 1 in the network; every pass keeps g^2 of it,
    // and each output sums half the lines. This gain makes the tail's total
    // energy about that of the dry impulse, so `wet_` reads as a mix level.
    outputGain_ = float(std::sqrt(2.0 * (1.0 - meanGainSquared)));
}

void Reverb::Process(std::span<const float> inL, std::span<const float> inR,
                     std::span<float> outL, std::span<float> outR) {
    if (sampleRate_ <= 0) return;
    const size_t frames = std::min({inL.size(), inR.size(), outL.size(), outR.size()});
    const float gain = outputGain_ * wet_;
    std::array<float, kLines> v{};
    for (size_t n = 0; n < frames; ++n) {
        for (int i = 0; i < kLines; ++i) {
            Line& line = lines_[i];
            line.state = line.b * line.buffer[line.pos] + line.a * line.state;
            v[i] = line.state;
        }
        outL[n] += gain * (v[0] + v[2] + v[4] + v[6]);
        outR[n] += gain * (v[1] + v[3] + v[5] + v[7]);
        Hadamard8(v);
        // Left feeds the even lines, right the odd ones, each at half level
        // so that an impulse brings energy 1 into the network.
        float l = 0.5f * inL[n], r = 0.5f * inR[n];
        for (int i = 0; i < kDiffusers; ++i) {
            l = diffuseL_[i].Process(l);
            r = diffuseR_[i].Process(r);
        }
        for (int i = 0; i < kLines; ++i) {
            Line& line = lines_[i];
            line.buffer[line.pos] = v[i] + ((i & 1) ? r : l);
            if (++line.pos == line.buffer.size()) line.pos = 0;
        }
    }
}

}  // namespace sound
