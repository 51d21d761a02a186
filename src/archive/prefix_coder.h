// The writer's side of the prefix codes: length-limited code construction,
// canonical codewords as the decoder assigns them, and the table header that
// carries the code lengths through the 19-symbol bit-length code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/bit_writer.h"

namespace archive::pack {

inline constexpr int kMaxCodeLength = 15;
inline constexpr uint32_t kBitLengthCodeSize = 19;

// Code lengths (0 = no code) of an optimal prefix code for `frequencies` whose
// codewords are at most `maxLength` bits (package-merge). Symbols with
// frequency 0 get no code. A lone used symbol is given a partner of the same
// length 1, so every code built here is complete.
void BuildCodeLengths(std::span<const uint32_t> frequencies, std::span<uint8_t> lengths,
                      int maxLength = kMaxCodeLength);

// Canonical codewords: shorter codes first, within one length by increasing
// symbol number, each length's first code following on from the previous one.
void AssignCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);

// Bits needed to send `frequencies` with `lengths` (no extra bits).
uint64_t CodedBits(std::span<const uint32_t> frequencies, std::span<const uint8_t> lengths);

// One symbol of the bit-length code: 0..15 a length (or a change of one), 16 a
// run of the previous length, 17 and 18 runs of zeros, with its extra bits.
struct LengthSymbol {
    uint8_t symbol = 0;
    uint8_t extraBits = 0;
    uint8_t extra = 0;
    bool operator==(const LengthSymbol&) const = default;
};

// The bit-length-code symbols for `lengths`. With `previous` non-empty a
// length is sent as (length - previous) mod 16, the delta form; runs (16, 17,
// 18) always carry the lengths themselves.
std::vector<LengthSymbol> LengthSymbols(std::span<const uint8_t> lengths, std::span<const uint8_t> previous);

// A table header: the mode bits, the 19 bit-length-code lengths in 4 bits
// each, then the coded lengths.
struct TableHeader {
    bool audio = false;
    int channels = 1;      // audio only, 1..4
    bool delta = false;    // bit 14: lengths are changes to the previous header's
    std::array<uint8_t, kBitLengthCodeSize> bitLengths{};
    std::vector<LengthSymbol> symbols;
    uint64_t bits = 0;     // size of the whole header in bits
};

// Builds the header for `lengths`, taking the delta form when `previous` is
// given and the delta form comes out smaller.
TableHeader MakeTableHeader(bool audio, int channels, std::span<const uint8_t> lengths,
                            std::span<const uint8_t> previous);

void WriteTableHeader(const TableHeader& header, BitWriter& out);

}  // namespace archive::pack
