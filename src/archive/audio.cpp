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
    if (s == kAudioTableCode) {
        ReadCodeLengths();
        return;
    }
    window[windowPos++] = PredictAudioByte(channelIndex, s);
    if (++channelIndex >= channelCount) channelIndex = 0;
    --bytesLeft;
}

namespace {

inline uint8_t Predict(AudioChannel& c, int32_t& neighbourDelta, uint32_t symbol) {
    int32_t prediction = PredictNextValue(c, neighbourDelta);
    return TakeAudioError(c, neighbourDelta, prediction, symbol);
}

}  // namespace

uint8_t Decompressor::PredictAudioByte(int32_t channel, uint32_t symbol) {
    return Predict(audioChannels[size_t(channel)], neighbourDelta, symbol);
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
    const uint32_t bitLimit = run.bitLimit;
    BitBuffer bits(in, run.bitPos);
    // The output ends at bytesLeft's floor or at the window's end, whichever
    // comes first, so that bytes are written through a pointer, unwrapped.
    uint8_t* const start = window + run.pos;
    uint8_t* out = start;
    uint8_t* const outEnd = start + std::min<int64_t>(int64_t(run.left) - run.leftFloor + 1, windowSize - run.pos);
    // A whole round may run unchecked while `next` is below this: the read
    // position lies below `next`, and a round's symbols take at most 15 bits
    // each, so every one of them starts below bitLimit.
    const uint8_t* const roundInputEnd = in + std::max<int64_t>(0, (int64_t(bitLimit) - 15 * (Channels - 1)) / 8);
    int32_t neighbour = neighbourDelta;
    std::array<AudioChannel, Channels> channels;
    std::copy_n(audioChannels.begin(), Channels, channels.begin());

    bool newTables = false;
    auto step = [&](AudioChannel& c, const DecodeTable& table) {
        uint32_t s = EntryValue(bits.Decode(table));
        if (s == kAudioTableCode) {
            newTables = true;
            return false;
        }
        *out++ = Predict(c, neighbour, s);
        return true;
    };
    auto checkedStep = [&](AudioChannel& c, const DecodeTable& table) {
        if (out == outEnd || bits.Position(in) >= bitLimit) return false;
        bits.Refill();
        return step(c, table);
    };
    // One turn of each channel from `from` on, each checked; returns
    // Channels after the last one, or the channel whose turn did not happen.
    auto checkedRound = [&]<int... K>(std::integer_sequence<int, K...>, int from) {
        int stoppedAt = Channels;
        (void)((K < from || checkedStep(std::get<K>(channels), audioTables[K]) || (stoppedAt = K, false)) && ...);
        return stoppedAt;
    };
    // A whole round, checked once; one refill serves three symbols.
    auto round = [&]<int... K>(std::integer_sequence<int, K...>) {
        int stoppedAt = Channels;
        (void)(((K % 3 == 0 ? bits.Refill() : void()), step(std::get<K>(channels), audioTables[K]) ||
                                                             (stoppedAt = K, false)) &&
               ...);
        return stoppedAt;
    };
    constexpr auto kAll = std::make_integer_sequence<int, Channels>();
    int channel = checkedRound(kAll, channelIndex);
    while (channel == Channels) {
        if (outEnd - out >= Channels && bits.next < roundInputEnd)
            channel = round(kAll);
        else
            channel = checkedRound(kAll, 0);
    }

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
