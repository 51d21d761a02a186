#include "archive/match_finder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace archive::pack {

namespace {

// The chain links are read at random: on huge pages they cost far fewer TLB
// misses. Where the system declines, ordinary pages serve as well.
uint32_t* AllocateLinks() {
    constexpr size_t bytes = kMaxDistance * sizeof(uint32_t);
    void* p = std::aligned_alloc(size_t(2) << 20, bytes);
    if (!p) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<uint32_t*>(p);
}

}  // namespace

MatchFinder::MatchFinder() : head3_(1u << kHashBits), head2_(1u << 16), prev_(AllocateLinks()) {
    if (!prev_) throw std::bad_alloc();
}

void MatchFinder::Reset(std::span<const uint8_t> data, int chainDepth, uint32_t niceLength, int hashBits) {
    data_ = data;
    hashShift_ = 32 - std::clamp(hashBits, 8, kHashBits);
    chainDepth_ = chainDepth;
    niceLength_ = niceLength;
    std::memset(head3_.data(), 0, head3_.size() * sizeof(uint32_t));
    std::memset(head2_.data(), 0, head2_.size() * sizeof(uint32_t));
}

uint32_t MatchFinder::Hash3(uint32_t pos) const {
    uint32_t v = uint32_t(data_[pos]) << 16 | uint32_t(data_[pos + 1]) << 8 | data_[pos + 2];
    return (v * 2654435761u) >> hashShift_;
}

void MatchFinder::Insert(uint32_t pos) {
    if (size_t(pos) + 2 >= data_.size()) {
        if (size_t(pos) + 1 < data_.size()) head2_[Hash2(pos)] = pos + 1;
        return;
    }
    uint32_t& head = head3_[Hash3(pos)];
    prev_[pos & (kMaxDistance - 1)] = head;
    head = pos + 1;
    head2_[Hash2(pos)] = pos + 1;
}

template <class Found>
void MatchFinder::SearchChain(uint32_t pos, uint32_t maxLength, Found found) const {
    if (size_t(pos) + 2 >= data_.size() || maxLength < 3) return;
    uint32_t candidate = head3_[Hash3(pos)];
    uint32_t wanted = std::min(maxLength, 260u);
    uint32_t bestLength = 0;
    for (int depth = chainDepth_; candidate != 0 && depth > 0; --depth) {
        uint32_t from = candidate - 1;
        uint32_t distance = pos - from;
        if (distance > kMaxDistance) break;
        // The next link is a likely cache miss: fetch it only when it is used.
        candidate = depth > 1 ? prev_[from & (kMaxDistance - 1)] : 0;
        uint32_t bonus = LongLengthBonus(distance);
        uint32_t limit = std::min(wanted, 258 + bonus);
        if (bestLength >= limit || data_[from + bestLength] != data_[pos + bestLength]) continue;
        uint32_t length = CommonLength(from, pos, limit);
        if (length > bestLength && length >= 3 + bonus) {
            bestLength = length;
            found(Match{length, distance});
            if (length >= niceLength_ || length >= limit) break;
        }
    }
}

Match MatchFinder::Longest(uint32_t pos, uint32_t maxLength) const {
    Match best;
    SearchChain(pos, maxLength, [&best](const Match& m) { best = m; });
    return best;
}

void MatchFinder::Candidates(uint32_t pos, uint32_t maxLength, std::vector<Match>& out) const {
    SearchChain(pos, maxLength, [&out](const Match& m) { out.push_back(m); });
}

void MatchFinder::Rebase(uint32_t drop, std::span<const uint8_t> data) {
    data_ = data;
    auto lower = [drop](uint32_t& link) { link = link > drop ? link - drop : 0; };
    for (uint32_t& link : head3_) lower(link);
    for (uint32_t& link : head2_) lower(link);
    for (uint32_t i = 0; i < kMaxDistance; ++i) lower(prev_[i]);
}

uint32_t MatchFinder::ShortDistance(uint32_t pos) const {
    if (size_t(pos) + 1 >= data_.size()) return 0;
    uint32_t candidate = head2_[Hash2(pos)];
    if (candidate == 0) return 0;
    uint32_t distance = pos - (candidate - 1);
    return distance <= 256 ? distance : 0;
}

}  // namespace archive::pack
