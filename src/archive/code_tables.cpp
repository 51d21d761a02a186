// Bit input, table headers and canonical prefix-code tables.
#include <algorithm>
#include <cstring>

#include "archive/decompressor.h"

namespace archive {
namespace {

// The entry a payload takes for a code of `length` bits.
inline uint32_t WithLength(uint32_t payload, uint32_t length) { return payload | length; }

// Fills the root for the codes of up to kRootBits bits. Every value in
// [limits[L-1], limits[L]) starts with a code of length L, and for L up to
// kRootBits those bounds are whole prefixes (a capped last limit stands for
// the end of the range), so the codes of length L take runs of
// 2^(kRootBits - L) prefixes each, one symbol after another in the order
// `payloads` lists them. Returns the first prefix whose codes are longer.
uint32_t FillRoot(DecodeTable& table) {
    constexpr uint32_t tail = 16 - kRootBits;
    uint32_t prefix = 0;
    for (uint32_t length = 1; length <= kRootBits; ++length) {
        if (table.limits[length - 1] >= 0xFFFF) break;   // every value has a shorter code
        const uint32_t end = table.limits[length] >= 0xFFFF ? (1u << kRootBits) : table.limits[length] >> tail;
        const uint32_t run = 1u << (kRootBits - length);
        for (uint32_t k = table.firstIndex[length]; prefix < end; ++k) {
            const uint32_t entry = WithLength(table.payloads[k < table.symbolCount ? k : 0], length);   // as PayloadAt
            const uint32_t stop = std::min(prefix + run, end);
            std::fill(table.root.begin() + prefix, table.root.begin() + stop, entry);
            prefix = stop;
        }
    }
    return prefix;
}

// Gives each root prefix from `prefix` on (whose codes are all longer than
// kRootBits) a sub-table as wide as the longest code under it: lengths grow
// with the value, so that is the code of the prefix's last value. Ranges of
// codes of length L start on multiples of 2^(16 - L), so every sub-table
// entry covers values of one code. Prefixes that would overfill the second
// level keep a 0 and take the canonical walk, and so do those past the last
// code of an incomplete code without 15-bit codes (`hasLongest`), where only
// a damaged stream leads: such a tail would otherwise cost a full sub-table
// per prefix in every build, as an empty distance table does in a member
// without long matches.
void FillSubTables(DecodeTable& table, uint32_t prefix, bool hasLongest) {
    constexpr uint32_t tail = 16 - kRootBits;
    uint32_t next = 0;
    const uint32_t capacity = uint32_t(table.sub.size());
    for (; prefix < (1u << kRootBits); ++prefix) {
        const uint32_t first = prefix << tail;
        if (!hasLongest && first >= table.limits[14]) {
            std::fill(table.root.begin() + prefix, table.root.end(), 0u);
            return;
        }
        const uint32_t longest = CodeLengthOf(table, (first | ((1u << tail) - 1)) & 0xFFFE);
        const uint32_t width = longest - kRootBits;
        if (capacity - next < (1u << width)) {
            table.root[prefix] = 0;
            continue;
        }
        table.root[prefix] = MakePayload(next, width);
        for (uint32_t i = 0; i < (1u << width); ++i) {
            const uint32_t v = first | i << (16 - longest);
            table.sub[next + i] = LookupLong(table, v);
        }
        next += 1u << width;
    }
}

}  // namespace

void BuildDecodeTable(std::span<const uint8_t> lengths, DecodeTable& table, TablePayloads payloads) {
    // Counted in four interleaved tallies: runs of equal lengths would
    // otherwise make every increment wait for the one before.
    std::array<std::array<uint32_t, 16>, 4> tally{};
    for (size_t i = 0; i < lengths.size(); ++i) ++tally[i & 3][lengths[i] & 15];
    std::array<uint32_t, 16> lengthCount;
    for (size_t length = 0; length < 16; ++length)
        lengthCount[length] = tally[0][length] + tally[1][length] + tally[2][length] + tally[3][length];
    lengthCount[0] = 0;

    table.limits[0] = 0;
    table.firstIndex[0] = 0;
    uint32_t n = 0;
    for (uint32_t length = 1; length < 16; ++length) {
        n = 2 * (n + lengthCount[length]);
        table.limits[length] = std::min<uint32_t>(n << (15 - length), 0xFFFF);
        table.firstIndex[length] = table.firstIndex[length - 1] + lengthCount[length - 1];
    }

    std::array<uint32_t, 16> cursor = table.firstIndex;
    for (uint32_t symbol = 0; symbol < lengths.size(); ++symbol) {
        uint32_t length = lengths[symbol] & 15;
        if (length != 0)
            table.payloads[cursor[length]++] = symbol < payloads.size() ? payloads[symbol] : MakePayload(symbol, 0);
    }
    table.symbolCount = uint32_t(lengths.size());
    FillSubTables(table, FillRoot(table), lengthCount[15] != 0);
}

void Decompressor::FillInput() {
    inputFill = int32_t(link.ReadPacked(inputBuffer.data(), kInputSize));
    inputPos = 0;
    bitOffset = 0;
    streamBase = 0;
    packedRead = inputFill;
}

// Keeps the last 32 bytes (the next unread bits lie among them) and reads on
// behind them. At the end of the packed data the buffer stays as it is.
void Decompressor::RefillInput() {
    inputPos -= kRefillSize;
    std::memmove(inputBuffer.data(), inputBuffer.data() + kRefillSize, kRefillKeep);
    uint32_t n = link.ReadPacked(inputBuffer.data() + kRefillKeep, kRefillSize);
    inputFill = n > 0 ? int32_t(n + kRefillKeep) : int32_t(inputPos);
    streamBase += kRefillSize;
    packedRead += n;
}

// The header is read into locals and takes effect only once it is whole: a
// header that the end of the data cuts short leaves the mode, the channel
// count and the lengths a later delta header builds on as they were, in step
// with the tables that stay in force.
void Decompressor::ReadCodeLengths() {
    if (inputPos > kInputSize - 25) RefillInput();

    const uint32_t header = PeekBits();
    const bool newAudioMode = (header & 0x8000) != 0;
    const bool delta = (header & 0x4000) != 0;   // changes to the last lengths, not lengths
    SkipBits(2);

    uint32_t tableSize = kLzTableSize;
    int32_t newChannelCount = channelCount;
    if (newAudioMode) {
        newChannelCount = int32_t((header >> 12) & 3) + 1;
        SkipBits(2);
        tableSize = kAudioSymbols * uint32_t(newChannelCount);
    }

    std::array<uint8_t, kBitLengthSymbols> bitLengths;
    for (uint8_t& length : bitLengths) length = uint8_t(ReadBits(4));
    BuildDecodeTable(bitLengths, bitLengthTable);

    std::array<uint8_t, kMaxTableSize> lengths{};
    for (uint32_t i = 0; i < tableSize;) {
        if (inputPos > kInputSize - 5) RefillInput();
        if (InputOverrun()) return;   // a damaged stream: keep everything we had

        uint32_t s = DecodeSymbol(bitLengthTable);
        if (s < kRepeatPreviousLength) {   // a length, or its change from the last table
            lengths[i] = uint8_t((s + (delta ? prevLengths[i] : 0)) & 15);
            ++i;
            continue;
        }
        uint32_t run;
        uint8_t value = 0;
        if (s == kRepeatPreviousLength) {
            run = 3 + ReadBits(2);
            value = i > 0 ? lengths[i - 1] : 0;   // nothing to repeat at the start: zeros
        } else if (s == kShortZeroRun) {
            run = 3 + ReadBits(3);
        } else {
            run = 11 + ReadBits(7);
        }
        for (; run > 0 && i < tableSize; --run) lengths[i++] = value;
    }

    audioMode = newAudioMode;
    if (audioMode) {
        channelCount = newChannelCount;
        if (channelIndex >= channelCount) channelIndex = 0;
    }
    std::span<const uint8_t> all(lengths);
    if (audioMode) {
        for (int32_t channel = 0; channel < channelCount; ++channel)
            BuildDecodeTable(all.subspan(kAudioSymbols * channel, kAudioSymbols), audioTables[channel]);
    } else {
        BuildLzTables(all);
    }
    prevLengths = lengths;
}

}  // namespace archive
