// The spectrum of a module's last 512 mixed samples, with KissFFT.
#include <kiss_fftr.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "sound/output_impl.h"

namespace sound::output {
namespace {

struct FftConfigDeleter {
    void operator()(kiss_fftr_state* cfg) const { kiss_fftr_free(cfg); }
};

struct Analyzer {
    std::unique_ptr<kiss_fftr_state, FftConfigDeleter> cfg{kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr)};
    std::array<float, kFftSize> window{};

    Analyzer() {
        for (int n = 0; n < kFftSize; ++n)
            window[n] = 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * float(n) / float(kFftSize)));
    }
};

// A sine of amplitude A centred on a bin gives |X| = A * sum(window) / 2 =
// A * N / 4 with a Hann window; this scale makes a full-scale sine read 1.0.
constexpr float kScale = 4.0f / float(kFftSize);

}  // namespace

void SpectrumOf(const std::array<float, kFftSize>& samples, std::span<float, kFftBins> bins) {
    // Built on first use; only the main thread reads spectra.
    static const Analyzer analyzer;
    std::array<float, kFftSize> windowed;
    for (int n = 0; n < kFftSize; ++n) windowed[n] = samples[n] * analyzer.window[n];
    std::array<kiss_fft_cpx, kFftSize / 2 + 1> freq;
    kiss_fftr(analyzer.cfg.get(), windowed.data(), freq.data());
    for (int k = 0; k < kFftBins; ++k) bins[k] = std::hypot(freq[k].r, freq[k].i) * kScale;
}

}  // namespace sound::output
