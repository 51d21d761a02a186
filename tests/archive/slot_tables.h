// The LZ slot tables of the RAR 2.0 method, written out by hand from the
// format's published tables for the tests to check the decoder against. They
// are deliberately not taken from archive/format.h: a test that read the
// decoder's own copy would agree with any fault in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace testing_support::slots {

struct Slot {
    uint32_t base;
    int extraBits;
};

// A long match's length slot (symbols 270..297) and, with the same values,
// the length slot read after a recent distance (the repeat-length table).
inline constexpr std::array<Slot, 28> kLength = {{
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 1},   {10, 1},
    {12, 1},  {14, 1},  {16, 2},  {20, 2},  {24, 2},  {28, 2},  {32, 3},  {40, 3},  {48, 3},  {56, 3},
    {64, 4},  {80, 4},  {96, 4},  {112, 4}, {128, 5}, {160, 5}, {192, 5}, {224, 5},
}};

// The distance slots: two slots per number of extra bits from 1 to 15 after
// four single distances, then fourteen slots of 16 bits up to the 1 MiB window.
inline constexpr std::array<Slot, 48> kDistance = {{
    {0, 0},       {1, 0},       {2, 0},       {3, 0},       {4, 1},       {6, 1},       {8, 2},
    {12, 2},      {16, 3},      {24, 3},      {32, 4},      {48, 4},      {64, 5},      {96, 5},
    {128, 6},     {192, 6},     {256, 7},     {384, 7},     {512, 8},     {768, 8},     {1024, 9},
    {1536, 9},    {2048, 10},   {3072, 10},   {4096, 11},   {6144, 11},   {8192, 12},   {12288, 12},
    {16384, 13},  {24576, 13},  {32768, 14},  {49152, 14},  {65536, 15},  {98304, 15},  {131072, 16},
    {196608, 16}, {262144, 16}, {327680, 16}, {393216, 16}, {458752, 16}, {524288, 16}, {589824, 16},
    {655360, 16}, {720896, 16}, {786432, 16}, {851968, 16}, {917504, 16}, {983040, 16},
}};

// The two-byte matches at a short distance (symbols 261..268).
inline constexpr std::array<Slot, 8> kShort = {{
    {0, 2}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {64, 6}, {128, 6}, {192, 6},
}};

// Each table covers its range without gap or overlap: a slot's base is the
// last one's base plus the values its extra bits give. This guards the
// hand-written numbers above against a typing slip.
template <size_t N>
constexpr bool Contiguous(const std::array<Slot, N>& table) {
    for (size_t i = 1; i < N; ++i)
        if (table[i].base != table[i - 1].base + (1u << table[i - 1].extraBits)) return false;
    return true;
}
static_assert(Contiguous(kLength) && kLength[27].base + (1u << kLength[27].extraBits) == 256);
static_assert(Contiguous(kDistance) && kDistance[47].base + (1u << kDistance[47].extraBits) == 1u << 20);
static_assert(Contiguous(kShort) && kShort[7].base + (1u << kShort[7].extraBits) == 256);

}  // namespace testing_support::slots
