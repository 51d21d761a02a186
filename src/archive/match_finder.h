// Hash-chain match finder over the 1 MiB window of the LZ coder.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "archive/format.h"
#include "archive/pack_ops.h"

namespace archive::pack {

// Matches reach back over the whole window (kWindowSize). The coder sends a
// match's length minus the format's LongLengthBonus or RecentLengthBonus for
// its distance, which the decoder adds back.

struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
};

class MatchFinder {
public:
    MatchFinder();

    // Starts over on `data`; positions are indices into it. `chainDepth`
    // bounds the candidates tried per search, `niceLength` ends a search
    // early. A smaller hash (`hashBits` up to 17) stays in cache better but
    // makes longer chains.
    void Reset(std::span<const uint8_t> data, int chainDepth, uint32_t niceLength, int hashBits);

    // Follows `data` after it grew (it may have moved); what was entered stays.
    void Rebind(std::span<const uint8_t> data) { data_ = data; }

    void SetEffort(int chainDepth, uint32_t niceLength) {
        chainDepth_ = chainDepth;
        niceLength_ = niceLength;
    }

    // Enters position `pos` into the hash chains. Positions are inserted in
    // increasing order, each at most once.
    void Insert(uint32_t pos);

    // The longest match for `pos` (not yet inserted) of at most `maxLength`
    // bytes that a long-match code can send (at least 3 bytes plus the
    // distance's length bonus); the nearest of equal length wins.
    Match Longest(uint32_t pos, uint32_t maxLength) const;

    // Every match the search for Longest passes on its way, in the order
    // found: nearest first, each longer than the one before, so that for any
    // length the first entry reaching it has the nearest distance.
    void Candidates(uint32_t pos, uint32_t maxLength, std::vector<Match>& out) const;

    // Moves every entered position `drop` bytes down after the data lost as
    // many bytes at its front (a multiple of the window size, so the links
    // keep their places); positions before the cut are forgotten.
    void Rebase(uint32_t drop, std::span<const uint8_t> data);

    // Starts loading the chain head for `pos` ahead of its search.
    void Prefetch(uint32_t pos) const {
        if (size_t(pos) + 2 < data_.size()) __builtin_prefetch(&head3_[Hash3(pos)]);
    }

    // Distance (1..kMaxShortDistance) of the latest earlier position with
    // the same two bytes as `pos`, or 0.
    uint32_t ShortDistance(uint32_t pos) const;

    // Bytes from `a` and `b` (a < b) that agree, up to `limit`.
    uint32_t CommonLength(uint32_t a, uint32_t b, uint32_t limit) const {
        const uint8_t* p = data_.data() + a;
        const uint8_t* q = data_.data() + b;
        uint32_t n = 0;
        while (n + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, p + n, 8);
            std::memcpy(&y, q + n, 8);
            if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
            n += 8;
        }
        while (n < limit && p[n] == q[n]) ++n;
        return n;
    }

private:
    static constexpr int kHashBits = 17;   // the most there is room for
    int hashShift_ = 32 - kHashBits;
    uint32_t Hash3(uint32_t pos) const;
    uint32_t Hash2(uint32_t pos) const { return uint32_t(data_[pos]) << 8 | data_[pos + 1]; }
    // The search both Longest and Candidates make: calls found(match) for
    // every match longer than all before it.
    template <class Found>
    void SearchChain(uint32_t pos, uint32_t maxLength, Found found) const;

    std::span<const uint8_t> data_;
    int chainDepth_ = 16;
    uint32_t niceLength_ = 64;
    std::vector<uint32_t> head3_;   // position + 1, 0 for none
    std::vector<uint32_t> head2_;
    struct FreeLinks {
        void operator()(uint32_t* p) const;
    };
    std::unique_ptr<uint32_t[], FreeLinks> prev_;   // by position modulo the window
};

}  // namespace archive::pack
