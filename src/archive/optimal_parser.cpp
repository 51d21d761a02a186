// The best method's LZ parse: a shortest path over the positions of a chunk,
// where every edge is one code the decoder understands and costs the bits
// its symbols and extra bits take.
#include "archive/optimal_parser.h"

#include <algorithm>

namespace archive::pack {

void OptimalParser::Collect(MatchFinder& finder, std::span<const uint8_t> data, uint32_t from, uint32_t to,
                            const LzSearch& search) {
    data_ = data;
    finder_ = &finder;
    from_ = from;
    count_ = to - from;
    candidates_.clear();
    firstCandidate_.assign(size_t(count_) + 1, 0);
    shortDistance_.assign(count_, 0);
    covered_.assign(count_, 0);
    uint32_t coveredUntil = 0;
    for (uint32_t k = 0; k < count_; ++k) {
        uint32_t pos = from + k;
        firstCandidate_[k] = uint32_t(candidates_.size());
        if (k < coveredUntil) {
            covered_[k] = 1;
            finder.Insert(pos);
            continue;
        }
        finder.Prefetch(pos + 1);
        if (search.shortMatches) shortDistance_[k] = uint16_t(finder.ShortDistance(pos));
        finder.Candidates(pos, uint32_t(data.size()) - pos, candidates_);
        finder.Insert(pos);
        // A long match is taken as found: searching inside it costs much and
        // rarely finds anything better. Only one that ends inside the chunk,
        // so that the path can always go on from its end.
        if (candidates_.size() > firstCandidate_[k] && candidates_.back().length >= search.niceLength &&
            candidates_.back().length <= count_ - k)
            coveredUntil = k + candidates_.back().length;
    }
    firstCandidate_[count_] = uint32_t(candidates_.size());
}

void OptimalParser::Arrive(uint32_t at, uint32_t price, uint32_t from, uint32_t length, uint32_t distance,
                           Op::Kind kind, int recentIndex, bool literalFirst) {
    Node& node = nodes_[at];
    if (price >= node.price) return;
    node.price = price;
    node.from = from;
    node.length = length;
    node.distance = distance;
    node.kind = kind;
    node.recentIndex = uint8_t(recentIndex);
    node.literalFirst = literalFirst;
}

void OptimalParser::FollowState(uint32_t k) {
    Node& node = nodes_[k];
    const Node& source = nodes_[node.from];
    if (node.length == 0) {
        node.recent = source.recent;
        node.repeatLength = source.repeatLength;
        return;
    }
    node.recent = {node.distance, source.recent[0], source.recent[1], source.recent[2]};
    node.repeatLength = node.length;
}

void OptimalParser::Expand(uint32_t k, const SymbolCosts& costs) {
    const Node& node = nodes_[k];
    const uint32_t pos = from_ + k;
    const uint32_t limit = count_ - k;   // matches end inside the chunk
    const uint32_t base = node.price;
    Arrive(k + 1, base + costs.main[data_[pos]], k, 0, 0, Op::Literal, 0);
    if (limit < kRecentMatchMinLength) return;   // no code sends a shorter match

    for (int i = 0; i < 4; ++i) {
        uint32_t d = node.recent[size_t(i)];
        if (d == 0 || d > pos) continue;
        uint32_t bonus = RecentLengthBonus(d);
        uint32_t longest = kRecentMatchMinLength + kMaxLengthCode + bonus;
        if (i == 0) longest = std::max(longest, node.repeatLength);
        uint32_t length = finder_->CommonLength(pos - d, pos, std::min(limit, longest));
        if (i == 0 && node.repeatLength != 0 && node.repeatLength <= length)
            Arrive(k + node.repeatLength, base + costs.main[kRepeatLastMatch], k, node.repeatLength, d, Op::Repeat, 0);
        uint32_t symbolBits = base + costs.main[kFirstRecentDistance + size_t(i)];
        const uint32_t least = kRecentMatchMinLength + bonus;
        for (uint32_t l = least, end = std::min(length, least + kMaxLengthCode); l <= end; ++l)
            Arrive(k + l, symbolBits + recentLengthBits_[l - least], k, l, d, Op::Recent, i);
    }

    ExpandLiteralThenLatest(k, costs);

    if (uint32_t d = shortDistance_[k]; d != 0) {
        uint32_t slot = ShortSlot(d - 1);
        Arrive(k + kShortMatchLength, base + costs.main[kFirstShortMatch + slot] + ShortExtraBits(slot), k,
               kShortMatchLength, d, Op::Short, 0);
    }

    // Candidates come nearest first with growing lengths: each length is sent
    // with the nearest distance that reaches it.
    uint32_t covered = kShortMatchLength;   // lengths sent by the codes above
    for (uint32_t c = firstCandidate_[k]; c < firstCandidate_[k + 1]; ++c) {
        const Match& m = candidates_[c];
        const uint32_t least = kLongMatchMinLength + LongLengthBonus(m.distance);
        uint32_t slot = DistanceSlot(m.distance - 1);
        uint32_t distanceBits = base + costs.distance[slot] + DistanceExtraBits(slot);
        for (uint32_t l = std::max(covered + 1, least), end = std::min(m.length, limit); l <= end; ++l)
            Arrive(k + l, distanceBits + longLengthBits_[l - least], k, l, m.distance, Op::Long, 0);
        covered = std::max(covered, m.length);
    }
}

// A literal and then a match at the latest distance, as one edge: the
// literal leaves the distances as they are, but the cheapest arrival at the
// next position may have come with other distances and lost this match.
void OptimalParser::ExpandLiteralThenLatest(uint32_t k, const SymbolCosts& costs) {
    const Node& node = nodes_[k];
    const uint32_t pos = from_ + k;
    const uint32_t d = node.recent[0];
    if (d == 0 || d > pos || count_ - k < 1 + kRecentMatchMinLength || data_[pos - d] == data_[pos]) return;
    const uint32_t least = kRecentMatchMinLength + RecentLengthBonus(d);
    uint32_t length = finder_->CommonLength(pos + 1 - d, pos + 1, std::min(count_ - k - 1, least + kMaxLengthCode));
    uint32_t symbolBits = node.price + costs.main[data_[pos]] + costs.main[kFirstRecentDistance];
    for (uint32_t l = least; l <= length; ++l)
        Arrive(k + 1 + l, symbolBits + recentLengthBits_[l - least], k, l, d, Op::Recent, 0, true);
}

const std::vector<OptimalParser::Step>& OptimalParser::Parse(const SymbolCosts& costs, const LzState& start) {
    for (uint32_t code = 0; code <= kMaxLengthCode; ++code) {
        uint32_t slot = LengthSlot(code);
        longLengthBits_[code] = uint16_t(costs.main[kFirstLongMatch + slot] + LengthExtraBits(slot));
        recentLengthBits_[code] = uint16_t(costs.repeat[slot] + LengthExtraBits(slot));
    }
    nodes_.assign(size_t(count_) + 1, Node{});
    Node& first = nodes_[0];
    first.price = 0;
    for (int i = 0; i < 4; ++i) first.recent[size_t(i)] = start.Recent(i);
    first.repeatLength = start.repeatLength;
    for (uint32_t k = 0; k < count_; ++k) {
        if (nodes_[k].price == UINT32_MAX || covered_[k]) continue;
        if (k > 0) FollowState(k);
        Expand(k, costs);
    }

    steps_.clear();
    if (nodes_[count_].price == UINT32_MAX) {
        // Cannot happen while every position can be left by a literal or a
        // match taken whole; should it ever, literals are always right.
        for (uint32_t k = 0; k < count_; ++k) steps_.push_back({from_ + k, 0, 0, Op{}});
        return steps_;
    }
    for (uint32_t k = count_; k > 0;) {
        const Node& node = nodes_[k];
        Step step;
        step.position = from_ + node.from + (node.literalFirst ? 1 : 0);
        step.length = node.length;
        step.distance = node.distance;
        switch (node.kind) {
            case Op::Repeat: step.op = RepeatOp(); break;
            case Op::Recent: MakeRecentOp(node.recentIndex, node.length, node.distance, step.op); break;
            case Op::Short: MakeShortOp(node.length, node.distance, step.op); break;
            case Op::Long: MakeLongOp(node.length, node.distance, step.op); break;
            default: break;
        }
        steps_.push_back(step);
        if (node.literalFirst) steps_.push_back({from_ + node.from, 0, 0, Op{}});
        k = node.from;
    }
    std::reverse(steps_.begin(), steps_.end());
    return steps_;
}

}  // namespace archive::pack
