// The packed-stream coder for unpack version 20: LZ over a 1 MiB window and
// audio mode, with the table headers between them. It mirrors everything the
// decoder keeps from member to member, so the members of a solid archive
// continue one stream. The methods' settings are in archive/pack_method.h,
// the ops and their prices in archive/pack_ops.h, the best method's parse in
// archive/optimal_parser.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/audio_encoder.h"
#include "archive/bit_writer.h"
#include "archive/format.h"
#include "archive/match_finder.h"
#include "archive/optimal_parser.h"
#include "archive/pack_method.h"
#include "archive/pack_ops.h"

namespace archive::pack {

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
        std::array<uint32_t, kMaxChannels + 1> audio{};   // by channel count, 1..kMaxChannels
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
    std::array<uint8_t, kMaxTableSize> lengths_{};       // tables in force
    std::array<uint8_t, kMaxTableSize> prevLengths_{};
    uint32_t prevKnown_ = kMaxTableSize;                 // entries of prevLengths_ every decoder agrees on
    int32_t writerChannel_ = 0;                          // channelIndex as the written stream leaves it

    SymbolCosts costs_;                                // from the latest LZ statistics
    OptimalParser optimal_;
    Block costStatistics_;                             // decayed LZ frequencies behind the costs
    std::vector<std::vector<Op>> spareOps_;           // buffers to reuse, sparing the allocator
};

}  // namespace archive::pack
