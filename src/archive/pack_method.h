// How hard the packer works: every difference between the methods is a
// field here, so the coder itself never asks which method it runs. Each
// field says what it trades; the two methods below are the settings shipped.
#pragma once

#include <cstdint>

namespace archive::pack {

// The LZ parse of one chunk.
struct LzSearch {
    enum class Parse : uint8_t {
        Greedy,    // take the best match found at each position
        Optimal,   // cheapest path through every candidate, priced by the block's codes
    };
    Parse parse = Parse::Greedy;
    // Hash-chain candidates tried per position. Each one is a likely cache
    // miss, so depth is the main price of a better parse.
    int chainDepth = 1;
    // A match this long ends the search (and, optimal, is taken at once):
    // beyond it a longer match saves too little to pay for looking.
    uint32_t niceLength = 16;
    // Send longer and longer unsearched literal runs where nothing matches:
    // incompressible stretches then cost little time, at the price of a
    // match missed now and then.
    bool skipUnmatched = true;
    // Positions of a match entered into the chains (0: all). Entering every
    // position of a long match costs time and rarely finds better matches.
    uint32_t insertLimit = 8;
    // Look for two-byte matches too: they save a bit or two over literals
    // only where the codes are well tuned, which only the optimal parse uses.
    bool shortMatches = false;
};

struct MethodParameters {
    // Bytes weighed at a time between LZ and audio mode. Shorter chunks
    // follow changes in the data more closely but pay more table headers.
    uint32_t chunkSize = 64 * 1024;
    // Bits of the match finder's three-byte hash. A smaller table stays in
    // cache better but makes longer chains.
    int hashBits = 15;
    LzSearch lz;                      // chunks coded as LZ
    // Audio detection.
    // Bits per byte a channel stride must save over the raw bytes to look
    // like sound; a small margin tries audio mode on more data.
    double strideMargin = 0.5;
    // Weigh 1..4 channels rather than only the stride found: slower, but
    // the stride guess is sometimes wrong.
    bool everyChannelCount = false;
    // Bits per byte below which audio mode is taken without an LZ trial;
    // 0 always runs the trial.
    uint64_t audioSurelyPays = 7;
    // Enter every n-th byte of sound into the hash chains, for later matches
    // into it (a chunk taken for sound may hold other data too).
    uint32_t audioChainStep = 16;
    // Split a finished block where more table headers pay.
    bool splitBlocks = false;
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

}  // namespace archive::pack
