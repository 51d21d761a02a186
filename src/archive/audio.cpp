// Audio mode: each byte is coded as the error of an adaptive linear predictor
// running on its own channel; channels take turns byte by byte.
#include <algorithm>
#include <cstdlib>

#include "archive/audio_predictor.h"
#include "archive/decompressor.h"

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

inline uint8_t Predict(AudioChannel& c, int32_t& neighbourDelta, uint32_t symbol) {
    int32_t prediction = PredictNextValue(c, neighbourDelta);
    return TakeAudioError(c, neighbourDelta, prediction, symbol);
}

}  // namespace

uint8_t Decompressor::PredictAudioByte(uint32_t symbol) {
    return Predict(audioChannels[channelIndex], neighbourDelta, symbol);
}

// The audio steps of the loop in DecompressMember for as long as none needs
// a refill, a flush or the end-of-data check, with the hot state in locals
// (see DecodeLzFast).
void Decompressor::DecodeAudioFast() {
    const FastRun run = BeginFastRun();
    const uint32_t bitLimit = run.bitLimit;
    const int32_t leftFloor = run.leftFloor;
    const uint8_t* const in = inputBuffer.data();
    uint8_t* const win = window;
    uint32_t pos = run.pos;
    uint32_t bitPos = run.bitPos;
    int32_t left = run.left;
    int32_t channel = channelIndex;
    int32_t neighbour = neighbourDelta;
    const int32_t channels = channelCount;
    const uint32_t mask = windowMask;

    bool newTables = false;
    while (left >= leftFloor && bitPos < bitLimit) {
        pos &= mask;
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
    EndFastRun(pos, bitPos, left);
    channelIndex = channel;
    neighbourDelta = neighbour;
    if (newTables) ReadCodeLengths();
}

}  // namespace archive
