// The adaptive linear predictor of audio mode, shared by the decoder and the
// writer, which must run it step for step alike: a byte is coded as the error
// between the channel's prediction and its value, and the weights adapt to
// the errors every 32 bytes of a channel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive/format.h"

namespace archive {

// e0..e10 over the first `count` bytes of channel `c`'s current group: sum i
// adds, for every byte, how far a change of one weight would have moved its
// error, |D - candidate i|, for the candidates 0, h0, -h0, h1, -h1, h2, -h2,
// h3, -h3, n, -n; the h are the byte's history, rebuilt from the deltas.
using AudioErrorSums = std::array<uint32_t, kAudioErrorSums>;

inline AudioErrorSums ErrorSums(const AudioChannel& c, uint32_t count) {
    AudioErrorSums e{};
    for (uint32_t k = 0; k < count; ++k) {
        const int16_t* delta = &c.groupDeltas[k];   // delta[3] is the latest before byte k
        const int32_t candidates[5] = {delta[3], delta[3] - delta[2], delta[2] - delta[1], delta[1] - delta[0],
                                       c.groupNeighbour[k]};
        const int32_t d = c.groupD[k];
        e[0] += uint32_t(std::abs(d));
        for (size_t i = 0; i < 5; ++i) {
            e[1 + 2 * i] += uint32_t(std::abs(d - candidates[i]));
            e[2 + 2 * i] += uint32_t(std::abs(d + candidates[i]));
        }
    }
    return e;
}

// The sums of the current group so far, as the format's record holds them.
inline AudioErrorSums ErrorSums(const AudioChannel& c) { return ErrorSums(c, c.sampleCount & (kAudioGroupBytes - 1)); }

#if defined(__GNUC__) || defined(__clang__)
// The same sums over a whole group, eight bytes to a step in 16-bit lanes
// (the compilers' portable vector type). Nothing overflows: every distance is
// within 1279 (|D| <= 1024, every candidate within 255), and a lane adds up
// four of them before the lanes are summed into at most 32 * 1279 < 65536.
inline AudioErrorSums GroupErrorSums(const AudioChannel& c) {
    typedef int16_t Lanes __attribute__((vector_size(16)));
    typedef uint16_t SumLanes __attribute__((vector_size(16)));
    auto load = [](const int16_t* p) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    auto distance = [](Lanes a) { return a > -a ? a : -a; };
    Lanes sums[kAudioErrorSums] = {};
    for (size_t k = 0; k < kAudioGroupBytes; k += 8) {
        const Lanes d = load(&c.groupD[k]);
        const Lanes delta0 = load(&c.groupDeltas[k]), delta1 = load(&c.groupDeltas[k + 1]);
        const Lanes delta2 = load(&c.groupDeltas[k + 2]), delta3 = load(&c.groupDeltas[k + 3]);
        const Lanes candidates[5] = {delta3, delta3 - delta2, delta2 - delta1, delta1 - delta0,
                                     load(&c.groupNeighbour[k])};
        sums[0] += distance(d);
        for (size_t i = 0; i < 5; ++i) {
            sums[1 + 2 * i] += distance(d - candidates[i]);
            sums[2 + 2 * i] += distance(d + candidates[i]);
        }
    }
    AudioErrorSums e;
    for (size_t i = 0; i < kAudioErrorSums; ++i) {
        SumLanes v = (SumLanes)sums[i];
        v += __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
        v += __builtin_shufflevector(v, v, 2, 3, 0, 1, 2, 3, 0, 1);
        v += __builtin_shufflevector(v, v, 1, 0, 1, 0, 1, 0, 1, 0);
        e[i] = v[0];
    }
    return e;
}
#else
inline AudioErrorSums GroupErrorSums(const AudioChannel& c) { return ErrorSums(c, kAudioGroupBytes); }
#endif

// Nudges the one weight whose change would have helped most over a group,
// given its sums: the first of the smallest, where e0 stands for no change.
inline void AdaptWeights(AudioChannel& c, const AudioErrorSums& e) {
    uint32_t best = 0;
    for (uint32_t i = 1; i < kAudioErrorSums; ++i)
        if (e[i] < e[best]) best = i;
    if (best == 0) return;
    int32_t& weight = c.weights[(best - 1) / 2];
    bool lower = (best & 1) != 0;
    if (lower && weight >= kAudioWeightFloor) --weight;
    if (!lower && weight < kAudioWeightCeiling) ++weight;
}

// Adapts channel `c`'s weights to the group of 32 bytes just completed and
// starts the next group. Kept out of line: it runs once in 32 bytes, and
// inlined into every step of the fast loop it would only crowd them.
#if defined(__GNUC__) || defined(__clang__)
[[gnu::noinline]]
#endif
inline void EndAudioGroup(AudioChannel& c) {
    AdaptWeights(c, GroupErrorSums(c));
    std::memcpy(&c.groupDeltas[0], &c.groupDeltas[kAudioGroupBytes], kAudioHistory * sizeof c.groupDeltas[0]);
}

// The prediction for channel `c`'s next byte, 0..255, from the channel's
// last value, its history and the neighbour delta (the delta of the byte just
// before, on whichever channel).
inline int32_t PredictNextValue(const AudioChannel& c, int32_t neighbourDelta) {
    const auto& w = c.weights;
    const int16_t* delta = &c.groupDeltas[c.sampleCount & (kAudioGroupBytes - 1)];   // delta[3] is the latest
    int32_t h0 = delta[3], h1 = delta[3] - delta[2], h2 = delta[2] - delta[1], h3 = delta[1] - delta[0];
    int32_t prediction = (8 * c.prevValue + w[0] * h0 + w[1] * h1 + w[2] * h2 + w[3] * h3 + w[4] * neighbourDelta) >> 3;
    return prediction & 0xFF;
}

// Completes channel `c`'s byte predicted as `prediction` with the coded
// error `symbol`: records it in the group, moves the value and the neighbour
// delta on, adapts at the end of each group of 32 bytes, and returns the byte.
inline uint8_t TakeAudioError(AudioChannel& c, int32_t& neighbourDelta, int32_t prediction, uint32_t symbol) {
    int32_t value = prediction - int32_t(symbol);
    int32_t delta = int8_t(uint8_t(value - c.prevValue));

    const uint32_t k = c.sampleCount++ & (kAudioGroupBytes - 1);   // the byte's place in its group
    c.groupD[k] = int16_t(int8_t(uint8_t(symbol)) * 8);
    c.groupNeighbour[k] = int16_t(neighbourDelta);
    c.groupDeltas[kAudioHistory + k] = int16_t(delta);
    neighbourDelta = delta;
    c.prevValue = value;

    if (k == kAudioGroupBytes - 1) EndAudioGroup(c);
    return uint8_t(value);
}

}  // namespace archive
