// Audio mode: each byte is coded as the error of an adaptive linear predictor
// running on its own channel; channels take turns byte by byte.
#include <algorithm>
#include <cstdlib>

#include "decompressor.h"

namespace archive {

void Decompressor::AudioStep() {
    uint32_t s = DecodeSymbol(audioTables[channelIndex]);
    if (s == 256) {
        ReadCodeLengths();
        return;
    }
    window[windowPos++] = PredictAudioByte(s);
    if (++channelIndex >= channelCount) channelIndex = 0;
    --bytesLeft;
}

namespace {

// One byte of channel `c`: the prediction from its history and weights minus
// the coded error, then the history update and, every 32 bytes, adaptation.
inline uint8_t Predict(AudioChannel& c, int32_t& neighbourDelta, uint32_t symbol) {
    auto& w = c.weights;
    auto& h = c.hist;
    auto& e = c.errorSums;

    ++c.sampleCount;
    h[3] = h[2];
    h[2] = h[1];
    h[1] = c.prevDelta - h[0];
    h[0] = c.prevDelta;

    int32_t prediction = (8 * c.prevValue + w[0] * h[0] + w[1] * h[1] + w[2] * h[2] + w[3] * h[3] +
                          w[4] * neighbourDelta) >> 3;
    prediction &= 0xFF;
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

}  // namespace

uint8_t Decompressor::PredictAudioByte(uint32_t symbol) {
    return Predict(audioChannels[channelIndex], neighbourDelta, symbol);
}

// The audio steps of the loop in DecompressMember for as long as none needs
// a refill, a flush or the end-of-data check, with the hot state in locals
// (see DecodeLzFast).
void Decompressor::DecodeAudioFast() {
    const FastLimits limits = FastStepLimits();
    const uint32_t bitLimit = limits.bitLimit;
    const int32_t leftFloor = limits.leftFloor;
    const uint8_t* const in = inputBuffer.data();
    uint8_t* const win = window;
    uint32_t pos = windowPos & kWindowMask;
    uint32_t bitPos = inputPos * 8 + bitOffset;
    int32_t left = bytesLeft;
    int32_t channel = channelIndex;
    int32_t neighbour = neighbourDelta;
    const int32_t channels = channelCount;

    bool newTables = false;
    while (left >= leftFloor && bitPos < bitLimit) {
        pos &= kWindowMask;
        uint32_t peeked = (LoadBigEndian32(in + (bitPos >> 3)) << (bitPos & 7)) >> 16;
        Decoded d = Lookup(audioTables[channel], peeked);
        bitPos += d.length;
        if (d.symbol == 256) {
            newTables = true;
            break;
        }
        win[pos++] = Predict(audioChannels[channel], neighbour, d.symbol);
        if (++channel >= channels) channel = 0;
        --left;
    }
    windowPos = pos;
    inputPos = bitPos >> 3;
    bitOffset = bitPos & 7;
    bytesLeft = left;
    channelIndex = channel;
    neighbourDelta = neighbour;
    if (newTables) ReadCodeLengths();
}

}  // namespace archive
