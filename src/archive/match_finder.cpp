#include "archive/match_finder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace archive::pack {

namespace {

// The links are aligned to a huge page (2 MiB), so that they can sit on one.
constexpr size_t kLinksAlignment = size_t(2) << 20;

// The chain links are read at random: on huge pages they cost far fewer TLB
// misses. Where the system declines, ordinary pages serve as well. Like
// every allocation of the packer this one throws std::bad_alloc when memory
// runs out, which the writer's API turns into PackStatus::OutOfMemory.
uint32_t* AllocateLinks() {
    constexpr size_t bytes = kWindowSize * sizeof(uint32_t);
    void* p = ::operator new(bytes, std::align_val_t(kLinksAlignment));
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<uint32_t*>(p);
}

}  // namespace

void MatchFinder::FreeLinks::operator()(uint32_t* p) const {
    ::operator delete(p, std::align_val_t(kLinksAlignment));
}

MatchFinder::MatchFinder() : head3_(size_t(1) << kHashBits), head2_(size_t(1) << 16), prev_(AllocateLinks()) {}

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
    prev_[pos & kWindowMask] = head;
    head = pos + 1;
    head2_[Hash2(pos)] = pos + 1;
}

template <class Found>
void MatchFinder::SearchChain(uint32_t pos, uint32_t maxLength, Found found) const {
    if (size_t(pos) + 2 >= data_.size() || maxLength < 3) return;
    uint32_t candidate = head3_[Hash3(pos)];
    uint32_t wanted = std::min(maxLength, kMaxMatchLength);
    uint32_t bestLength = 0;
    for (int depth = chainDepth_; candidate != 0 && depth > 0; --depth) {
        uint32_t from = candidate - 1;
        uint32_t distance = pos - from;
        if (distance > kWindowSize) break;
        // The next link is a likely cache miss: fetch it only when it is used.
        candidate = depth > 1 ? prev_[from & kWindowMask] : 0;
        const uint32_t least = kLongMatchMinLength + LongLengthBonus(distance);
        uint32_t limit = std::min(wanted, least + kMaxLengthCode);
        if (bestLength >= limit || data_[from + bestLength] != data_[pos + bestLength]) continue;
        uint32_t length = CommonLength(from, pos, limit);
        if (length > bestLength && length >= least) {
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
    for (uint32_t i = 0; i < kWindowSize; ++i) lower(prev_[i]);
}

uint32_t MatchFinder::ShortDistance(uint32_t pos) const {
    if (size_t(pos) + 1 >= data_.size()) return 0;
    uint32_t candidate = head2_[Hash2(pos)];
    if (candidate == 0) return 0;
    uint32_t distance = pos - (candidate - 1);
    return distance <= kMaxShortDistance ? distance : 0;
}

}  // namespace archive::pack
