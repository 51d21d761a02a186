// For tests that drive the decoder bit by bit: a Decompressor with its steps
// in reach (the bit input, one symbol at a time, a table header, one audio
// byte) and what the latest table header left. The reader never includes
// this; it only ever decodes whole members.
#pragma once

#include "archive/decompressor.h"

namespace archive {

class DecoderSteps {
public:
    explicit DecoderSteps(DecoderLink& link) : d_(link) {}

    void DecompressMember(const WindowView& window, uint32_t unpackedSize, bool continuesStream) {
        d_.DecompressMember(window, unpackedSize, continuesStream);
    }

    void FillInput() { d_.FillInput(); }
    void RefillInput() { d_.RefillInput(); }
    uint32_t PeekBits() const { return d_.PeekBits(); }
    void SkipBits(uint32_t n) { d_.SkipBits(n); }
    uint32_t ReadBits(uint32_t n) { return d_.ReadBits(n); }
    uint32_t BitPosition() const { return d_.BitPosition(); }
    uint32_t DecodeSymbol(const DecodeTable& table) { return d_.DecodeSymbol(table); }
    uint32_t DecodeLongSymbol(const DecodeTable& table, uint32_t peeked) { return d_.DecodeLongSymbol(table, peeked); }
    void ReadCodeLengths() { d_.ReadCodeLengths(); }
    uint8_t PredictAudioByte(int32_t channel, uint32_t symbol) { return d_.PredictAudioByte(channel, symbol); }

    std::span<const uint8_t, kMaxTableSize> CodeLengths() const { return d_.CodeLengths(); }
    bool AudioMode() const { return d_.AudioMode(); }
    int32_t ChannelCount() const { return d_.ChannelCount(); }
    int32_t ChannelIndex() const { return d_.ChannelIndex(); }
    const DecodeTable& AudioTable(int32_t channel) const { return d_.AudioTable(channel); }

private:
    Decompressor d_;
};

}  // namespace archive
