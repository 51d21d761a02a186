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

// How hard one method works. Every difference between the methods is a
// field here, so the coder itself never asks which method it runs.
struct LzSearch {
    enum class Parse : uint8_t {
        Greedy,    // take the best match found at each position
        Optimal,   // cheapest path through every candidate, priced by the block's codes
    };
    Parse parse = Parse::Greedy;
    int chainDepth = 1;         // hash-chain candidates tried per position
    uint32_t niceLength = 16;   // a match this long ends the search (and, optimal, is taken at once)
    bool skipUnmatched = true;  // send longer and longer unsearched literal runs where nothing matches
    uint32_t insertLimit = 8;   // positions of a match entered into the chains (0: all)
    bool shortMatches = false;  // look for two-byte matches too
};

struct MethodParameters {
    uint32_t chunkSize = 64 * 1024;   // bytes weighed at a time between LZ and audio mode
    int hashBits = 15;                // of the match finder's three-byte hash
    LzSearch lz;                      // chunks coded as LZ
    // Audio detection.
    double strideMargin = 0.5;        // bits per byte a channel stride must save to look like sound
    bool everyChannelCount = false;   // weigh 1..4 channels rather than only the stride found
    uint64_t audioSurelyPays = 7;     // bits per byte below which audio is taken without an LZ trial
    uint32_t audioChainStep = 16;     // enter every n-th byte of sound into the hash chains, for later
                                      // matches into it (a chunk taken for sound may hold other data too)
    bool splitBlocks = false;         // split a finished block where more table headers pay
};

// The quick parse that tells whether sound-like data repeats after all.
inline constexpr LzSearch kTrialSearch{};

// The defaults above: one hash candidate per position, greedy, long chunks.
inline constexpr MethodParameters kFastMethod{};

inline constexpr MethodParameters kBestMethod{
    .chunkSize = 8 * 1024,   // fine enough to follow a module's parts
    .hashBits = 17,
    .lz = {.parse = LzSearch::Parse::Optimal,
           .chainDepth = 16,
           .niceLength = 64,
           .skipUnmatched = false,
           .insertLimit = 0,
           .shortMatches = true},
    .strideMargin = 0.05,
    .everyChannelCount = true,
    .audioSurelyPays = 0,   // always tries LZ too
    .audioChainStep = 1,
    .splitBlocks = true,
};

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

// The code tables of the LZ symbols. Distances are given minus one.
uint32_t LengthSlot(uint32_t code);   // code 0..255 as sent after the length's base
uint32_t LengthExtraBits(uint32_t slot);
uint32_t DistanceSlot(uint32_t distanceMinusOne);
uint32_t DistanceExtraBits(uint32_t slot);
uint32_t ShortSlot(uint32_t distanceMinusOne);   // 0..255
uint32_t ShortExtraBits(uint32_t slot);

// The single codes, each false when it cannot send the match: a match with
// the i-th latest distance (257 + i), a two-byte match (261..268) and a long
// match (270..297).
bool MakeRecentOp(int i, uint32_t length, uint32_t distance, Op& op);
bool MakeShortOp(uint32_t length, uint32_t distance, Op& op);
bool MakeLongOp(uint32_t length, uint32_t distance, Op& op);
Op RepeatOp();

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
    uint64_t estimate = 0;                             // estimated size in bits, once worked out

    uint32_t TableSize() const { return audio ? kAudioTableSymbols * uint32_t(channels) : kLzSymbols; }
};

// The code lengths for a block's frequencies: each table built on its own,
// with the table code (269, or 256 on every audio channel) always given a code
// so that a later header can be announced.
std::array<uint8_t, kMaxLengths> BlockLengths(const Block& block);

// Estimated bits of every symbol, for choosing between literals and matches.
struct SymbolCosts {
    std::array<uint8_t, 298> main{};
    std::array<uint8_t, 48> distance{};
    std::array<uint8_t, 28> repeat{};
    int32_t literal = 8;   // average over the literals sent

    // Symbols without a code are priced as a rare one would be, or, for
    // tables that cannot change, as good as unusable.
    static constexpr uint8_t kUncoded = 13;
    static constexpr uint8_t kUnusable = 60;
    void FromLengths(std::span<const uint8_t> lengths, uint8_t uncoded = kUncoded);

    int32_t OpBits(const Op& op) const {
        int32_t bits = main[op.main] + op.lengthBits + op.distanceBits;
        if (op.kind == Op::Recent) bits += repeat[op.second];
        if (op.kind == Op::Long) bits += distance[op.second];
        return bits;
    }
};

// The cheapest way to code one chunk as LZ: every literal, recent-distance,
// repeat, short and long code the match finder's candidates allow, priced by
// a set of symbol costs, with the decoder's recent distances followed along
// the way. Matches never run past the chunk's end.
class OptimalParser {
public:
    // Gathers the candidates at every position of [from, to) and enters the
    // positions into the finder's chains. Where a match of the search's nice
    // length starts, the positions it covers are taken as that match.
    void Collect(MatchFinder& finder, std::span<const uint8_t> data, uint32_t from, uint32_t to,
                 const LzSearch& search);

    // One op of the path: a literal (length 0) at `position`, or a match.
    struct Step {
        uint32_t position = 0;
        uint32_t length = 0;
        uint32_t distance = 0;
        Op op;
    };
    // The cheapest path from `start` under `costs`.
    const std::vector<Step>& Parse(const SymbolCosts& costs, const LzState& start);

private:
    struct Node {
        uint32_t price = UINT32_MAX;
        uint32_t from = 0;       // index of the node this one is reached from
        uint32_t length = 0;     // of the arriving match; 0 for a literal
        uint32_t distance = 0;
        uint8_t kind = Op::Literal;
        uint8_t recentIndex = 0;
        bool literalFirst = false;   // a literal at `from` comes before the match
        // The decoder's distances after arriving here, latest first.
        std::array<uint32_t, 4> recent{};
        uint32_t repeatLength = 0;
    };
    void Arrive(uint32_t at, uint32_t price, uint32_t from, uint32_t length, uint32_t distance, Op::Kind kind,
                int recentIndex, bool literalFirst = false);
    void ExpandLiteralThenLatest(uint32_t k, const SymbolCosts& costs);
    void Expand(uint32_t k, const SymbolCosts& costs);
    void FollowState(uint32_t k);

    std::span<const uint8_t> data_;
    const MatchFinder* finder_ = nullptr;
    uint32_t from_ = 0;
    uint32_t count_ = 0;
    std::vector<Match> candidates_;
    std::vector<uint32_t> firstCandidate_;   // per position, into candidates_; one more at the end
    std::vector<uint16_t> shortDistance_;    // per position: a two-byte match's distance, or 0
    std::vector<uint8_t> covered_;           // per position: inside a match taken at once
    std::vector<Node> nodes_;
    std::vector<Step> steps_;
    std::array<uint16_t, 256> longLengthBits_{};     // by length code: main symbol and extra bits
    std::array<uint16_t, 256> recentLengthBits_{};   // by length code: repeat-table symbol and extra bits
};

class StreamEncoder {
public:
    explicit StreamEncoder(const MethodParameters& method);

    // Codes one member given in pieces: BeginMember, Feed as often as wanted,
    // FinishMember. `continuation` says the member continues the stream of
    // the previous one (a solid member after the first); otherwise everything
    // starts afresh, as the decoder does for such a member. Packed bytes are
    // collected as they are completed; TakePacked hands them over.
    void BeginMember(bool continuation);
    void Feed(std::span<const uint8_t> bytes);
    void FinishMember();
    std::vector<uint8_t> TakePacked();

    // The whole member at once.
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
    void CodeChunks(bool final);
    void SlideWindow();
    Block AnalyseChunk(uint32_t from, uint32_t to, const Block* pending);
    void ParseLz(uint32_t from, uint32_t to, const LzSearch& search, Block& block);
    void ParseGreedy(uint32_t from, uint32_t to, const LzSearch& search, Block& block);
    void ParseOptimal(uint32_t from, uint32_t to, Block& block);
    // Codes [from, to) in audio mode from the predictor `state`, which moves on.
    void CodeAudio(uint32_t from, uint32_t to, int channels, Block& block, AudioState& state);
    uint64_t AudioBits(const Block& block, bool continuesBlock) const;
    bool MergePays(Block& pending, const Block& chunk, uint64_t& mergedBits) const;
    void Merge(Block& pending, Block&& chunk, uint64_t mergedBits);
    // Writes a finished block, split first where that pays.
    void FlushBlock(Block& block);
    void WriteSplit(std::span<const Op> ops, const Block& whole);
    size_t BestSplit(std::span<const Op> ops, const Block& whole) const;
    void WriteBlock(Block& block);
    void WriteOps(const Block& block, std::span<const uint8_t> lengths);
    uint64_t InForceBits(const Block& block) const;   // with the tables in force; UINT64_MAX if they cannot
    bool TablesInForceServe(const Block& block, std::span<const uint8_t> fresh, uint64_t headerBits) const;
    void RecycleOps(Block& block);
    std::vector<Op> TakeOpsBuffer();
    void KeepSpare(std::vector<Op>&& ops);
    void WriteTableCode();
    void WriteEndPad();

    struct Candidate {
        uint32_t length = 0;
        uint32_t distance = 0;
        int32_t score = 0;   // bits saved against sending the bytes as literals
        Op op;
    };
    Candidate FindBest(uint32_t pos, bool shortMatches) const;
    void Consider(uint32_t length, uint32_t distance, Candidate& best) const;
    void EmitLiteral(uint32_t pos, Block& block);
    void EmitMatch(const Candidate& match, Block& block);
    void EmitOp(const Op& op, uint32_t length, uint32_t distance, Block& block);
    void UpdateCosts(const Block& chunk);
    // 0 when the bytes do not look like sampled sound, else the channel
    // stride (1, 2 or 4) whose sample differences are most predictable.
    int AudioStride(uint32_t from, uint32_t to) const;

    const MethodParameters method_;
    HeaderCounts headers_;
    MatchFinder finder_;
    std::vector<uint8_t> buffer_;   // the window's history, then the member as fed so far
    uint32_t pos_ = 0;              // next byte of buffer_ to code
    bool continuation_ = false;     // the member being coded continues the stream
    bool headerPending_ = true;     // the next block is the member's first and needs no table code
    Block pending_;                 // the block being grown from chunks
    bool havePending_ = false;
    BitWriter out_;

    // What the decoder will hold.
    LzState lz_;
    AudioState audio_;
    bool audioMode_ = false;
    int channelCount_ = 1;
    std::array<uint8_t, kMaxLengths> lengths_{};       // tables in force
    std::array<uint8_t, kMaxLengths> prevLengths_{};
    uint32_t prevKnown_ = kMaxLengths;                 // entries of prevLengths_ every decoder agrees on
    int32_t writerChannel_ = 0;                        // channelIndex as the written stream leaves it

    SymbolCosts costs_;                                // from the latest LZ statistics
    OptimalParser optimal_;
    Block costStatistics_;                             // decayed LZ frequencies behind the costs
    std::vector<std::vector<Op>> spareOps_;           // buffers to reuse, sparing the allocator
};

}  // namespace archive::pack
