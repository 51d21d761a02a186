// What the packer sends and what it costs: the ops (one coded item each),
// the decoder state they move on, the runs of ops sent under one table
// header, and the price of every symbol that the parsers weigh them by.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/format.h"

namespace archive::pack {

// The lengths of an LZ table header come in one run: main, distance, repeat.
inline constexpr uint32_t kDistanceOffset = kMainSymbols;
inline constexpr uint32_t kRepeatOffset = kMainSymbols + kDistanceSymbols;

// A match length travels as a one-byte code added to its kind's least length
// (and its distance's bonus): the last length slot reaches 255.
inline constexpr uint32_t kMaxLengthCode = kLengthBase.back() + (1u << kLengthExtra.back()) - 1;
static_assert(kMaxLengthCode == 255);
// The farthest a two-byte match can reach: the last short slot's end.
inline constexpr uint32_t kMaxShortDistance = kShortBase.back() + (1u << kShortExtra.back());

// One coded item: a literal, a match of one of the four kinds, or an audio
// byte. Extra bits follow their symbols in the order the decoder reads them.
struct Op {
    enum Kind : uint8_t { Literal, Repeat, Recent, Short, Long, Audio };
    uint16_t main = 0;       // main-table symbol, or the audio symbol
    Kind kind = Literal;
    uint8_t second = 0;      // repeat-table slot (Recent), distance slot (Long), channel (Audio)
    uint8_t lengthBits = 0;
    uint8_t distanceBits = 0;
    uint16_t lengthExtra = 0;
    uint32_t distanceExtra = 0;
};

// Decoder state that matches and the repeat code refer to.
struct LzState {
    std::array<uint32_t, 4> recent{};
    uint32_t recentCount = 0;
    uint32_t repeatLength = 0;
    uint32_t repeatDistance = 0;

    // i = 0 is the latest distance (kFirstRecentDistance), 3 the fourth latest.
    uint32_t Recent(int i) const { return recent[(recentCount - 1 - uint32_t(i)) & 3]; }
    void Push(uint32_t length, uint32_t distance) {
        repeatLength = length;
        recent[recentCount & 3] = distance;
        ++recentCount;
        repeatDistance = distance;
    }
};

// The code tables of the LZ symbols. Distances are given minus one.
uint32_t LengthSlot(uint32_t code);   // code 0..kMaxLengthCode as sent after the length's base
uint32_t LengthExtraBits(uint32_t slot);
uint32_t DistanceSlot(uint32_t distanceMinusOne);
uint32_t DistanceExtraBits(uint32_t slot);
uint32_t ShortSlot(uint32_t distanceMinusOne);   // 0..255
uint32_t ShortExtraBits(uint32_t slot);

// The single codes, each false when it cannot send the match: a match with
// the i-th latest distance, a two-byte match at a short distance and a long
// match (see the main-table symbols in archive/format.h).
bool MakeRecentOp(int i, uint32_t length, uint32_t distance, Op& op);
bool MakeShortOp(uint32_t length, uint32_t distance, Op& op);
bool MakeLongOp(uint32_t length, uint32_t distance, Op& op);
Op RepeatOp();

// How a match of `length` at `distance` is sent from `state`: the repeat code,
// a recent distance, a short match or a long match, cheapest kind first.
// False when no code can send it.
bool MakeMatchOp(const LzState& state, uint32_t length, uint32_t distance, Op& op);

// A run of ops sent under one table header.
struct Block {
    bool audio = false;
    int channels = 1;
    std::vector<Op> ops;
    std::vector<std::vector<Op>> moreOps;               // ops of chunks merged in, in order
    std::array<uint32_t, kMaxTableSize> frequencies{};   // LZ: main, distance, repeat; audio: per channel
    uint64_t extraBits = 0;
    int32_t channelAfter = 0;                            // the decoder's channelIndex after the ops
    uint32_t end = 0;                                    // buffer position after the last op
    uint64_t estimate = 0;                               // estimated size in bits, once worked out

    uint32_t TableSize() const { return audio ? kAudioSymbols * uint32_t(channels) : kLzTableSize; }
};

// The code lengths for a block's frequencies: each table built on its own,
// with the table code (kTableCode, or kAudioTableCode on every audio channel)
// always given a code so that a later header can be announced.
std::array<uint8_t, kMaxTableSize> BlockLengths(const Block& block);

// Estimated bits of every symbol, for choosing between literals and matches.
struct SymbolCosts {
    std::array<uint8_t, kMainSymbols> main{};
    std::array<uint8_t, kDistanceSymbols> distance{};
    std::array<uint8_t, kRepeatSymbols> repeat{};
    // The price of a symbol before any statistics: a literal a full byte, the
    // match symbols a little less, the distance and repeat slots (small
    // tables) less again. The first chunk's statistics replace them.
    static constexpr uint8_t kStartLiteralBits = 8;
    static constexpr uint8_t kStartMatchSymbolBits = 7;
    static constexpr uint8_t kStartDistanceBits = 5;
    static constexpr uint8_t kStartRepeatBits = 4;
    // The average literal price weighs every greedy choice; the bounds keep
    // one odd chunk from swinging it to an extreme.
    static constexpr int32_t kMinLiteralBits = 2;
    static constexpr int32_t kMaxLiteralBits = 9;

    int32_t literal = kStartLiteralBits;   // average over the literals sent

    // Symbols without a code are priced as a rare one would be, or, for
    // tables that cannot change, as good as unusable.
    static constexpr uint8_t kUncoded = 13;
    static constexpr uint8_t kUnusable = 60;
    void FromLengths(std::span<const uint8_t> lengths, uint8_t uncoded = kUncoded);
    // The prices above, before any statistics.
    static SymbolCosts Starting();

    int32_t OpBits(const Op& op) const {
        int32_t bits = main[op.main] + op.lengthBits + op.distanceBits;
        if (op.kind == Op::Recent) bits += repeat[op.second];
        if (op.kind == Op::Long) bits += distance[op.second];
        return bits;
    }
};

}  // namespace archive::pack
