// Audio mode: each byte is coded as the error of an adaptive linear predictor
// running on its own channel; channels take turns byte by byte.
#include <algorithm>
#include <array>
#include <utility>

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
// (see DecodeLzFast). The channels take their turns in rounds unrolled over
// a constant channel count, so that each channel's state sits at a fixed
// place the compiler can keep in registers instead of behind an index.
template <int Channels>
void Decompressor::DecodeAudioRounds() {
    const FastRun run = BeginFastRun();
    if (!run.CanStep()) return;   // and the bit buffer may not load here
    const uint8_t* const in = inputBuffer.data();
    BitBuffer bits(in, run.bitPos);
    // Three bounds, each a single compare of a pointer in the loop. The
    // input: a step may start while the read position is below bitLimit; a
    // checked buffer holds at least 40 bits, so its read position lies at
    // least five bytes before `next`. The output: bytesLeft down to its
    // floor, and no further than the window's end, so that bytes are written
    // through a pointer without wrapping.
    const uint8_t* const inputEnd = in + run.bitLimit / 8 + 5;
    uint8_t* const start = window + run.pos;
    uint8_t* out = start;
    uint8_t* const outEnd = start + std::min<int64_t>(int64_t(run.left) - run.leftFloor + 1, windowSize - run.pos);
    int32_t neighbour = neighbourDelta;
    std::array<AudioChannel, Channels> channels;
    std::copy_n(audioChannels.begin(), Channels, channels.begin());

    bool newTables = false;
    auto step = [&](AudioChannel& c, const DecodeTable& table) {
        if (out == outEnd || bits.next >= inputEnd) return false;
        bits.Refill();
        uint32_t s = bits.Decode(table);
        if (s == 256) {
            newTables = true;
            return false;
        }
        *out++ = Predict(c, neighbour, s);
        return true;
    };
    // One turn of each channel from `from` on; returns Channels after the
    // last one, or the channel whose turn did not happen.
    auto round = [&]<int... K>(std::integer_sequence<int, K...>, int from) {
        int stoppedAt = Channels;
        (void)((K < from || step(std::get<K>(channels), audioTables[K]) || (stoppedAt = K, false)) && ...);
        return stoppedAt;
    };
    constexpr auto kAll = std::make_integer_sequence<int, Channels>();
    int channel = round(kAll, channelIndex);
    while (channel == Channels) channel = round(kAll, 0);

    std::copy_n(channels.begin(), Channels, audioChannels.begin());
    const uint32_t produced = uint32_t(out - start);
    EndFastRun((run.pos + produced) & windowMask, bits.Position(in), run.left - int32_t(produced));
    channelIndex = channel;
    neighbourDelta = neighbour;
    if (newTables) ReadCodeLengths();
}

void Decompressor::DecodeAudioFast() {
    switch (channelCount) {
        case 1: DecodeAudioRounds<1>(); break;
        case 2: DecodeAudioRounds<2>(); break;
        case 3: DecodeAudioRounds<3>(); break;
        default: DecodeAudioRounds<4>(); break;
    }
}

}  // namespace archive
