// The adaptive linear predictor of audio mode, shared by the decoder and the
// writer, which must run it step for step alike: a byte is coded as the error
// between the channel's prediction and its value, and the weights adapt to
// the errors every 32 bytes of a channel.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "decompressor.h"

namespace archive {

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

    // How far each candidate weight change would have moved this byte's error.
    int32_t d = int32_t(int8_t(uint8_t(symbol))) * 8;
    e[0] += uint32_t(std::abs(d));
    e[1] += uint32_t(std::abs(d - h[0]));
    e[2] += uint32_t(std::abs(d + h[0]));
    e[3] += uint32_t(std::abs(d - h[1]));
    e[4] += uint32_t(std::abs(d + h[1]));
    e[5] += uint32_t(std::abs(d - h[2]));
    e[6] += uint32_t(std::abs(d + h[2]));
    e[7] += uint32_t(std::abs(d - h[3]));
    e[8] += uint32_t(std::abs(d + h[3]));
    e[9] += uint32_t(std::abs(d - neighbourDelta));
    e[10] += uint32_t(std::abs(d + neighbourDelta));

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
