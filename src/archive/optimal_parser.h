// The best method's LZ parse: the cheapest way to code one chunk as LZ.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/match_finder.h"
#include "archive/pack_method.h"
#include "archive/pack_ops.h"

namespace archive::pack {

// Every literal, recent-distance, repeat, short and long code the match
// finder's candidates allow, priced by a set of symbol costs, with the
// decoder's recent distances followed along the way. Matches never run past
// the chunk's end.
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
    // By length code: the bits of the main symbol (long match) or of the
    // repeat-table symbol (recent match), and of the extra bits.
    std::array<uint16_t, kMaxLengthCode + 1> longLengthBits_{};
    std::array<uint16_t, kMaxLengthCode + 1> recentLengthBits_{};
};

}  // namespace archive::pack
