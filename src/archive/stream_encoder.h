// The packed-stream coder for unpack version 20: LZ over a 1 MiB window and
// audio mode, with the table headers between them. It mirrors everything the
// decoder keeps from member to member, so the members of a solid archive
// continue one stream.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/audio_encoder.h"
#include "archive/bit_writer.h"
#include "archive/format.h"
#include "archive/match_finder.h"

namespace archive::pack {

enum class Effort { Fast, Best };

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

    // i = 0 is the latest distance (code 257), 3 the fourth latest (260).
    uint32_t Recent(int i) const { return recent[(recentCount - 1 - uint32_t(i)) & 3]; }
    void Push(uint32_t length, uint32_t distance) {
        repeatLength = length;
        recent[recentCount & 3] = distance;
        ++recentCount;
        repeatDistance = distance;
    }
};

// How a match of `length` at `distance` is sent from `state`: the repeat code,
// a recent distance, a short match or a long match, cheapest kind first.
// False when no code can send it.
bool MakeMatchOp(const LzState& state, uint32_t length, uint32_t distance, Op& op);

inline constexpr uint32_t kLzSymbols = kLzTableSize;
inline constexpr uint32_t kAudioTableSymbols = kAudioSymbols;
inline constexpr uint32_t kMaxLengths = kMaxTableSize;

// A run of ops sent under one table header.
struct Block {
    bool audio = false;
    int channels = 1;
    std::vector<Op> ops;
    std::vector<std::vector<Op>> moreOps;             // ops of chunks merged in, in order
    std::array<uint32_t, kMaxLengths> frequencies{};   // LZ: main, distance, repeat; audio: per channel
    uint64_t extraBits = 0;
    int32_t channelAfter = 0;                          // the decoder's channelIndex after the ops
    uint32_t end = 0;                                  // buffer position after the last op

    uint32_t TableSize() const { return audio ? kAudioTableSymbols * uint32_t(channels) : kLzSymbols; }
};

// The code lengths for a block's frequencies: each table built on its own,
// with the table code (269, or 256 on every audio channel) always given a code
// so that a later header can be announced.
std::array<uint8_t, kMaxLengths> BlockLengths(const Block& block);

class StreamEncoder {
public:
    explicit StreamEncoder(Effort effort);

    // Codes one member. `continuation` says the member continues the stream
    // of the previous one (a solid member after the first); otherwise
    // everything starts afresh, as the decoder does for such a member.
    std::vector<uint8_t> EncodeMember(std::span<const uint8_t> data, bool continuation);

    // Table headers written so far, by kind (audio ones by channel count).
    struct HeaderCounts {
        uint32_t lz = 0;
        std::array<uint32_t, 5> audio{};
        uint32_t delta = 0;   // of those, sent as changes to the previous lengths
        uint32_t kept = 0;    // blocks sent with the tables already in force, without a header
    };
    const HeaderCounts& Headers() const { return headers_; }

private:
    void ResetState();
    void SetFinderEffort();
    void PrepareBuffer(std::span<const uint8_t> data, bool continuation);
    Block AnalyseChunk(uint32_t from, uint32_t to, const Block* pending);
    void ParseLz(uint32_t from, uint32_t to, bool quick, Block& block);
    uint64_t AudioTrialBits(uint32_t from, uint32_t to, int channels, bool continuesBlock) const;
    void CodeAudio(uint32_t from, uint32_t to, int channels, Block& block);
    bool MergePays(const Block& pending, const Block& chunk) const;
    void Merge(Block& pending, Block&& chunk);
    void WriteBlock(Block& block, BitWriter& out);
    void WriteOps(const Block& block, std::span<const uint8_t> lengths, BitWriter& out) const;
    bool TablesInForceServe(const Block& block, std::span<const uint8_t> fresh, uint64_t headerBits) const;
    void RecycleOps(Block& block);
    std::vector<Op> TakeOpsBuffer();
    void WriteTableCode(BitWriter& out) const;
    void WriteEndPad(BitWriter& out) const;

    struct Candidate {
        uint32_t length = 0;
        uint32_t distance = 0;
        int32_t score = 0;   // bits saved against sending the bytes as literals
        Op op;
    };
    Candidate FindBest(uint32_t pos) const;
    void Consider(uint32_t length, uint32_t distance, Candidate& best) const;
    int32_t OpCost(const Op& op) const;
    void EmitLiteral(uint32_t pos, Block& block);
    void EmitMatch(const Candidate& match, Block& block);
    void UpdateCosts(const Block& chunk);
    // 0 when the bytes do not look like sampled sound, else the channel
    // stride (1, 2 or 4) whose sample differences are most predictable.
    int AudioStride(uint32_t from, uint32_t to) const;

    Effort effort_;
    HeaderCounts headers_;
    MatchFinder finder_;
    std::vector<uint8_t> buffer_;   // the window's history, then the member
    uint32_t memberStart_ = 0;
    bool headerPending_ = true;     // the next block is the member's first and needs no table code

    // What the decoder will hold.
    LzState lz_;
    AudioState audio_;
    bool audioMode_ = false;
    int channelCount_ = 1;
    std::array<uint8_t, kMaxLengths> lengths_{};       // tables in force
    std::array<uint8_t, kMaxLengths> prevLengths_{};
    uint32_t prevKnown_ = kMaxLengths;                 // entries of prevLengths_ every decoder agrees on
    int32_t writerChannel_ = 0;                        // channelIndex as the written stream leaves it

    // Estimated bits per symbol, from the latest LZ statistics, for choosing
    // between literals and matches.
    std::array<uint8_t, 298> mainCost_{};
    std::array<uint8_t, 48> distanceCost_{};
    std::array<uint8_t, 28> repeatCost_{};
    int32_t literalCost_ = 8;
    Block costStatistics_;                             // decayed LZ frequencies behind the costs
    std::vector<std::vector<Op>> spareOps_;           // buffers to reuse, sparing the allocator
};

}  // namespace archive::pack
