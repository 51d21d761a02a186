// Prefix-code construction for the writer.
#include "archive/prefix_coder.h"

#include <algorithm>

#include "archive/format.h"

namespace archive::pack {
namespace {

// A node of the package-merge lists: a leaf (one symbol) or a package of two
// items of the list one level down.
struct Item {
    // Held in 64 bits because a package adds up many 32-bit frequencies.
    uint64_t weight = 0;
    // Position in the frequency-sorted symbol list, not a symbol number. A negative value marks a
    // package, and only then are left and right followed.
    int32_t leaf = -1;
    int32_t left = -1;
    int32_t right = -1;
};

// Adds one to a leaf's depth for each time it occurs below this item. A package only refers to
// items one level down, so the recursion goes no deeper than the number of levels.
void CountLeaves(const std::vector<Item>& items, int32_t index, std::vector<uint8_t>& depth) {
    const Item& item = items[size_t(index)];
    if (item.leaf >= 0) {
        ++depth[size_t(item.leaf)];
        return;
    }
    CountLeaves(items, item.left, depth);
    CountLeaves(items, item.right, depth);
}

// Plain Huffman code lengths by the two-queue method over symbols sorted by
// frequency; false (lengths untouched) when some code would be too long.
bool HuffmanLengths(std::span<const uint32_t> frequencies, const std::vector<uint32_t>& sorted,
                    std::span<uint8_t> lengths, int maxLength) {
    const size_t n = sorted.size();
    // Slots 0 to n - 1 are the leaves, the rest are merged nodes in the order they are made. Both
    // stretches ascend in weight, so the smallest free item is at the front of one of them. Needs
    // n >= 2, which the caller ensures.
    std::vector<uint64_t> weight(2 * n);
    std::vector<uint32_t> parent(2 * n, 0);
    for (size_t i = 0; i < n; ++i) weight[i] = frequencies[sorted[i]];
    size_t leaf = 0, node = n, made = n;
    auto takeSmallest = [&]() {
        // Leaves win ties, which keeps the code as shallow as it can be.
        if (leaf < n && (node >= made || weight[leaf] <= weight[node])) return leaf++;
        return node++;
    };
    for (; made < 2 * n - 1; ++made) {
        size_t a = takeSmallest(), b = takeSmallest();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = uint32_t(made);
    }
    std::vector<uint8_t> depth(2 * n - 1, 0);
    // A parent has a higher index than its children, so walking down from just below the root (2n
    // - 2, depth 0) finds each parent's depth already set.
    for (size_t i = 2 * n - 2; i-- > 0;) {
        depth[i] = uint8_t(depth[parent[i]] + 1);
        if (depth[i] > maxLength) return false;
    }
    for (size_t i = 0; i < n; ++i) lengths[sorted[i]] = depth[i];
    return true;
}

}  // namespace

void BuildCodeLengths(std::span<const uint32_t> frequencies, std::span<uint8_t> lengths, int maxLength) {
    std::fill(lengths.begin(), lengths.end(), uint8_t(0));
    std::vector<uint32_t> used;
    for (uint32_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s] != 0) used.push_back(s);
    if (used.empty()) return;
    if (used.size() == 1) {
        // One symbol alone would make an incomplete code; give it a partner.
        lengths[used[0]] = 1;
        // The partner is symbol 0, or symbol 1 when 0 is the used one, so `lengths` needs at least
        // two entries.
        lengths[used[0] == 0 ? 1 : 0] = 1;
        return;
    }
    // Stable, so equal frequencies stay in symbol order and the same input gives the same lengths.
    std::stable_sort(used.begin(), used.end(),
                     [&](uint32_t a, uint32_t b) { return frequencies[a] < frequencies[b]; });
    if (HuffmanLengths(frequencies, used, lengths, maxLength)) return;

    // Package-merge: each level's list is the leaves merged with the pairs of
    // the level below; the first 2n - 2 items of the top list say how deep
    // every leaf goes.
    const size_t n = used.size();
    std::vector<Item> items;
    // A level adds fewer than n packages, so this is room enough. Items name each other by index,
    // not by pointer.
    items.reserve(n * size_t(maxLength) * 2);
    std::vector<int32_t> leaves;
    for (size_t i = 0; i < n; ++i) {
        leaves.push_back(int32_t(items.size()));
        items.push_back({frequencies[used[i]], int32_t(i), -1, -1});
    }
    std::vector<int32_t> list = leaves;
    for (int level = 1; level < maxLength; ++level) {
        std::vector<int32_t> packages;
        // An odd item at the end of the list has no partner and is dropped.
        for (size_t j = 0; j + 1 < list.size(); j += 2) {
            packages.push_back(int32_t(items.size()));
            items.push_back({items[size_t(list[j])].weight + items[size_t(list[j + 1])].weight, -1, list[j],
                             list[j + 1]});
        }
        std::vector<int32_t> merged;
        merged.reserve(leaves.size() + packages.size());
        // On equal weights std::merge takes from the first range, so leaves come before packages.
        std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(), std::back_inserter(merged),
                   [&](int32_t a, int32_t b) { return items[size_t(a)].weight < items[size_t(b)].weight; });
        list = std::move(merged);
    }
    std::vector<uint8_t> depth(n, 0);
    // Frequencies 1, 1, 2, 4 with maxLength 2: Huffman would need 3 bits. The top list weighs 1,
    // 1, 2, 2 (package), 4, 6 (package), and its first 6 items count every leaf twice, giving
    // lengths 2, 2, 2, 2. The list is long enough only if n is at most 2^maxLength.
    for (size_t j = 0; j < 2 * n - 2; ++j) CountLeaves(items, list[j], depth);
    for (size_t i = 0; i < n; ++i) lengths[used[i]] = depth[i];
}

void AssignCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
    std::array<uint32_t, kMaxCodeLength + 1> count{};
    for (uint8_t length : lengths) ++count[length & 15];
    // Symbols without a code must not push the first codeword up.
    count[0] = 0;
    std::array<uint32_t, kMaxCodeLength + 1> next{};
    uint32_t code = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        // Lengths 1, 2, 3, 3 give first codes 0, 2 and 6, hence the codewords 0, 10, 110 and 111.
        code = (code + count[size_t(length - 1)]) << 1;
        next[size_t(length)] = code;
    }
    for (size_t s = 0; s < lengths.size(); ++s) {
        uint8_t length = lengths[s] & 15;
        codes[s] = length != 0 ? uint16_t(next[length]++) : 0;
    }
}

uint64_t CodedBits(std::span<const uint32_t> frequencies, std::span<const uint8_t> lengths) {
    uint64_t bits = 0;
    for (size_t s = 0; s < frequencies.size(); ++s) bits += uint64_t(frequencies[s]) * lengths[s];
    return bits;
}

std::vector<LengthSymbol> LengthSymbols(std::span<const uint8_t> lengths, std::span<const uint8_t> previous) {
    std::vector<LengthSymbol> out;
    const size_t n = lengths.size();
    size_t i = 0;
    while (i < n) {
        uint8_t value = lengths[i];
        size_t run = 1;
        if (value == 0) {
            while (i + run < n && run < 138 && lengths[i + run] == 0) ++run;
            if (run >= 11) {
                // Runs of 11 to 138 become 0 to 127, which just fills the 7 extra bits.
                out.push_back({uint8_t(kLongZeroRun), 7, uint8_t(run - 11)});
                i += run;
                continue;
            }
            if (run >= 3) {
                out.push_back({uint8_t(kShortZeroRun), 3, uint8_t(run - 3)});
                i += run;
                continue;
            }
        } else if (i > 0 && lengths[i - 1] == value) {
            while (i + run < n && run < 6 && lengths[i + run] == value) ++run;
            if (run >= 3) {
                // The first of a group goes out as a plain length, since a repeat needs one before
                // it: five 4s become a 4 and a repeat of four, with extra 1.
                out.push_back({uint8_t(kRepeatPreviousLength), 2, uint8_t(run - 3)});
                i += run;
                continue;
            }
        }
        uint8_t base = previous.empty() ? 0 : previous[i];
        // Modulo 16 keeps a decrease in range: 3 after a previous 5 is sent as 14, and 5 + 14
        // gives 3 again.
        out.push_back({uint8_t((value - base) & 15), 0, 0});
        ++i;
    }
    return out;
}

namespace {

TableHeader HeaderFor(bool audio, int channels, bool delta, std::vector<LengthSymbol> symbols) {
    TableHeader header;
    header.audio = audio;
    header.channels = channels;
    header.delta = delta;
    std::array<uint32_t, kBitLengthCodeSize> frequencies{};
    for (const auto& s : symbols) ++frequencies[s.symbol];
    BuildCodeLengths(frequencies, header.bitLengths);
    // Has to match what WriteTableHeader puts out, as MakeTableHeader picks the smaller form by
    // this count.
    header.bits = 2 + (audio ? 2 : 0) + 4 * kBitLengthCodeSize + CodedBits(frequencies, header.bitLengths);
    for (const auto& s : symbols) header.bits += s.extraBits;
    header.symbols = std::move(symbols);
    return header;
}

}  // namespace

TableHeader MakeTableHeader(bool audio, int channels, std::span<const uint8_t> lengths,
                            std::span<const uint8_t> previous) {
    TableHeader absolute = HeaderFor(audio, channels, false, LengthSymbols(lengths, {}));
    if (previous.empty()) return absolute;
    // `previous` may be longer than `lengths` but not shorter.
    TableHeader delta = HeaderFor(audio, channels, true, LengthSymbols(lengths, previous.first(lengths.size())));
    return delta.bits < absolute.bits ? delta : absolute;
}

void WriteTableHeader(const TableHeader& header, BitWriter& out) {
    out.Put(header.audio ? 1 : 0, 1);
    out.Put(header.delta ? 1 : 0, 1);
    // 1 to 4 channels go out as 0 to 3 to fit two bits.
    if (header.audio) out.Put(uint32_t(header.channels - 1), 2);
    for (uint8_t length : header.bitLengths) out.Put(length, 4);
    std::array<uint16_t, kBitLengthCodeSize> codes{};
    // The codewords are derived from the lengths just written, so a reader can rebuild them from
    // those alone.
    AssignCanonicalCodes(header.bitLengths, codes);
    for (const auto& s : header.symbols) {
        out.Put(codes[s.symbol], header.bitLengths[s.symbol]);
        out.Put(s.extra, s.extraBits);
    }
}

}  // namespace archive::pack
