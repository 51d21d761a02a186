// The adaptive linear predictor of audio mode, shared by the decoder and the
// writer, which must run it step for step alike: a byte is coded as the error
// between the channel's prediction and its value, and the weights adapt to
// the errors every 32 bytes of a channel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>

#include "archive/decompressor.h"

namespace archive {

#if defined(__GNUC__) || defined(__clang__)
// Eleven sums, four lanes at a time (the compilers' portable vector types;
// the twelfth lane adds |d - d| = 0 and is never stored).
inline void AddErrorDistances(std::array<uint32_t, 11>& e, int32_t d, const std::array<int32_t, 4>& h, int32_t n) {
    typedef int32_t Lanes __attribute__((vector_size(16)));
    const Lanes dd = {d, d, d, d};
    Lanes a[3] = {dd - Lanes{0, h[0], -h[0], h[1]}, dd - Lanes{-h[1], h[2], -h[2], h[3]},
                  dd - Lanes{-h[3], n, -n, d}};
    for (Lanes& lanes : a) {
        Lanes sign = lanes >> 31;
        lanes = (lanes ^ sign) - sign;
    }
    for (int k = 0; k < 2; ++k) {
        Lanes sums;
        std::memcpy(&sums, &e[4 * k], sizeof sums);
        sums += a[k];
        std::memcpy(&e[4 * k], &sums, sizeof sums);
    }
    e[8] += uint32_t(a[2][0]);
    e[9] += uint32_t(a[2][1]);
    e[10] += uint32_t(a[2][2]);
}
#else
inline void AddErrorDistances(std::array<uint32_t, 11>& e, int32_t d, const std::array<int32_t, 4>& h, int32_t n) {
    const int32_t candidate[11] = {0, h[0], -h[0], h[1], -h[1], h[2], -h[2], h[3], -h[3], n, -n};
    for (size_t i = 0; i < 11; ++i) e[i] += uint32_t(std::abs(d - candidate[i]));
}
#endif

// Moves channel `c` on to its next byte (history shift) and returns the
// prediction for it, 0..255.
inline int32_t PredictNextValue(AudioChannel& c, int32_t neighbourDelta) {
    auto& w = c.weights;
    auto& h = c.hist;
    ++c.sampleCount;
    h[3] = h[2];
    h[2] = h[1];
    h[1] = c.prevDelta - h[0];
    h[0] = c.prevDelta;
    int32_t prediction = (8 * c.prevValue + w[0] * h[0] + w[1] * h[1] + w[2] * h[2] + w[3] * h[3] +
                          w[4] * neighbourDelta) >> 3;
    return prediction & 0xFF;
}

// Completes the byte predicted as `prediction` with the coded error `symbol`:
// updates the error sums, deltas and value, adapts every 32 bytes, and
// returns the byte.
inline uint8_t TakeAudioError(AudioChannel& c, int32_t& neighbourDelta, int32_t prediction, uint32_t symbol) {
    auto& w = c.weights;
    auto& h = c.hist;
    auto& e = c.errorSums;
    int32_t value = prediction - int32_t(symbol);

    // How far each candidate weight change would have moved this byte's
    // error: sum i grows by |D - candidate i|, for the candidates
    // 0, h0, -h0, h1, -h1, h2, -h2, h3, -h3, neighbourDelta, -neighbourDelta.
    int32_t d = int32_t(int8_t(uint8_t(symbol))) * 8;
    AddErrorDistances(e, d, h, neighbourDelta);

    int32_t delta = int8_t(uint8_t(value - c.prevValue));
    c.prevDelta = delta;
    neighbourDelta = delta;
    c.prevValue = value;

    if ((c.sampleCount & 31) == 0) {
        // Nudge the one weight whose change would have helped most.
        uint32_t best = 0;
        for (uint32_t i = 1; i < 11; ++i)
            if (e[i] < e[best]) best = i;
        e = {};
        if (best != 0) {
            int32_t& weight = w[(best - 1) / 2];
            bool lower = (best & 1) != 0;
            if (lower && weight >= -16) --weight;
            if (!lower && weight < 16) ++weight;
        }
    }
    return uint8_t(value);
}

}  // namespace archive
