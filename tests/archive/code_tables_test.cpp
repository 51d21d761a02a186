// Prefix-code tables and table headers, decoded from hand-written bits.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive_builder.h"
#include "archive/decompressor_testing.h"

namespace {

using archive::DecodeTable;
using archive::DecoderSteps;
using testing_support::BitWriter;

// Serves hand-written packed bytes to the decoder; nothing is decoded to output here.
struct BytesLink : archive::DecoderLink {
    std::vector<uint8_t> bytes;
    size_t next = 0;
    uint32_t ReadPacked(uint8_t* buffer, uint32_t count) override {
        size_t n = std::min<size_t>(count, bytes.size() - next);
        std::copy_n(bytes.begin() + std::ptrdiff_t(next), n, buffer);
        next += n;
        return uint32_t(n);
    }
    bool Deliver(std::span<const uint8_t>, std::span<const uint8_t>) override { return true; }
};

struct Fixture {
    BytesLink link;
    DecoderSteps d{link};

    void Feed(std::vector<uint8_t> bytes) {
        link.bytes = std::move(bytes);
        link.next = 0;
        d.FillInput();
    }
    void Feed(const BitWriter& bits) { Feed(bits.Finish(16)); }
    size_t BitsConsumed() const { return d.BitPosition(); }
};

// A table built from code lengths, read back from hand-written bits: each
// row gives the lengths (built over an earlier table where it has one), the
// bits as (value, count) pairs, the symbols they must decode to, and how
// many bits that takes.
struct DecodeCase {
    const char* name;
    std::vector<uint8_t> earlier;   // built first into the same table; empty: none
    std::vector<uint8_t> lengths;
    std::vector<std::pair<uint32_t, int>> bits;
    std::vector<uint32_t> symbols;
    size_t bitsConsumed;
};

// A failing row is named, not dumped byte by byte.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> LengthsWithOnes(size_t count, std::initializer_list<size_t> ones) {
    std::vector<uint8_t> lengths(count, 0);
    for (size_t i : ones) lengths[i] = 1;
    return lengths;
}

class DecodeTableCases : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTableCases, DecodesTheWrittenBits) {
    const DecodeCase& c = GetParam();
    Fixture f;
    DecodeTable t;
    if (!c.earlier.empty()) archive::BuildDecodeTable(c.earlier, t);
    archive::BuildDecodeTable(c.lengths, t);
    BitWriter bits;
    for (const auto& [value, count] : c.bits) bits.Bits(value, count);
    f.Feed(bits);
    std::vector<uint32_t> got;
    for (size_t i = 0; i < c.symbols.size(); ++i) got.push_back(f.d.DecodeSymbol(t));
    EXPECT_EQ(got, c.symbols);
    EXPECT_EQ(f.BitsConsumed(), c.bitsConsumed);
}

INSTANTIATE_TEST_SUITE_P(DecodeTable, DecodeTableCases, testing::Values(
    // Lengths 2,1,3,3: symbol 1 = 0, symbol 0 = 10, symbol 2 = 110, symbol 3 = 111.
    DecodeCase{"CanonicalCodesInLengthThenSymbolOrder", {}, {2, 1, 3, 3},
               {{0b111, 3}, {0b0, 1}, {0b110, 3}, {0b10, 2}, {0b0, 1}}, {3, 1, 2, 0, 1}, 10},
    DecodeCase{"TwoOneBitCodes", {}, LengthsWithOnes(19, {4, 11}), {{0b1001, 4}}, {11, 4, 4, 11}, 4},
    // An empty code built over a table of two one-bit codes: its symbols
    // keep 7 and 9, and a read stays inside the table.
    DecodeCase{"EmptyCodeStaysInsideTheTable", LengthsWithOnes(28, {7, 9}), std::vector<uint8_t>(28, 0),
               {{0xFFFF, 16}, {0xFFFF, 16}}, {7}, 15}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// The one-lookup path must give exactly what the canonical walk gives, for
// complete, incomplete and over-subscribed codes alike.
TEST(DecodeTable, QuickLookupAgreesWithCanonicalWalk) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 60; ++trial) {
        size_t count = (trial % 3 == 0) ? 298 : (trial % 3 == 1) ? 48 : 19;
        std::vector<uint8_t> lengths(count);
        int maxLength = 1 + trial % 15;
        for (auto& l : lengths) l = uint8_t(rng() % 3 == 0 ? 0 : 1 + rng() % maxLength);
        DecodeTable t;
        archive::BuildDecodeTable(lengths, t);
        Fixture f;
        for (uint32_t v = 0; v < 65536; v += 7) {
            BitWriter bits;
            bits.Bits(v, 16).Bits(0, 16);
            f.Feed(bits);
            uint32_t quick = f.d.DecodeSymbol(t);
            size_t quickBits = f.BitsConsumed();
            f.Feed(bits);
            uint32_t slow = f.d.DecodeLongSymbol(t, f.d.PeekBits());
            ASSERT_EQ(quick, slow) << "trial " << trial << " v " << v;
            ASSERT_EQ(quickBits, f.BitsConsumed()) << "trial " << trial << " v " << v;
            ASSERT_LT(quick, count);
        }
    }
}

// Header helpers: a bit-length code giving all 19 symbols 5 bits, so that
// the code of bit-length symbol s is s itself.
void BitLengthCode(BitWriter& w) {
    for (int i = 0; i < 19; ++i) w.Bits(5, 4);
}
void Sym(BitWriter& w, uint32_t s) { w.Bits(s, 5); }

TEST(TableHeader, AbsoluteAndDeltaLengths) {
    Fixture f;
    BitWriter w;
    w.Bits(0b00, 2);   // LZ, absolute
    BitLengthCode(w);
    for (int i = 0; i < 374; ++i) Sym(w, 3);
    w.Bits(0b01, 2);   // LZ, delta on the previous lengths
    BitLengthCode(w);
    Sym(w, 15);        // (15 + 3) mod 16 = 2
    Sym(w, 0);         // unchanged 3
    Sym(w, 18);
    w.Bits(127, 7);    // 138 zeros (symbol 18 writes zeros, not deltas)
    Sym(w, 18);
    w.Bits(127, 7);
    Sym(w, 18);
    w.Bits(74, 7);     // 85 more zeros: 2 + 138 + 138 + 85 = 363
    for (int i = 0; i < 11; ++i) Sym(w, 1);   // 3 + 1 = 4
    f.Feed(w);

    f.d.ReadCodeLengths();
    for (int i = 0; i < 374; ++i) ASSERT_EQ(f.d.CodeLengths()[i], 3) << i;
    f.d.ReadCodeLengths();
    EXPECT_EQ(f.d.CodeLengths()[0], 2);
    EXPECT_EQ(f.d.CodeLengths()[1], 3);
    for (int i = 2; i < 363; ++i) ASSERT_EQ(f.d.CodeLengths()[i], 0) << i;
    for (int i = 363; i < 374; ++i) ASSERT_EQ(f.d.CodeLengths()[i], 4) << i;
    EXPECT_FALSE(f.d.AudioMode());
    EXPECT_EQ(f.BitsConsumed(), w.bitCount());
}

TEST(TableHeader, RunCodes) {
    Fixture f;
    BitWriter w;
    w.Bits(0b00, 2);
    BitLengthCode(w);
    Sym(w, 16);   // at the very start there is nothing to repeat: zeros
    w.Bits(0, 2);
    Sym(w, 7);
    Sym(w, 16);
    w.Bits(3, 2);   // six more 7s
    Sym(w, 17);
    w.Bits(7, 3);   // ten zeros
    Sym(w, 9);
    Sym(w, 17);
    w.Bits(0, 3);   // three zeros
    for (size_t written = 24; written < 370; ++written) Sym(w, 1);
    Sym(w, 17);
    w.Bits(7, 3);   // asks for ten zeros where only four fit
    size_t headerEnd = w.bitCount();
    w.Bits(0b1, 1);
    f.Feed(w);
    f.d.ReadCodeLengths();

    std::vector<uint8_t> expect(374, 0);
    std::fill(expect.begin() + 3, expect.begin() + 10, 7);
    expect[20] = 9;
    std::fill(expect.begin() + 24, expect.begin() + 370, 1);
    for (int i = 0; i < 374; ++i) ASSERT_EQ(f.d.CodeLengths()[i], expect[i]) << i;
    EXPECT_EQ(f.BitsConsumed(), headerEnd);   // the run's extra bits were consumed in full
}

// A table header keeps the channel whose turn it is when the new header
// still has that channel, and goes back to the first otherwise. Headers that
// follow a member's last byte are read at its end, on the channel whose turn
// is next.
TEST(TableHeader, AudioChannelsAndChannelIndex) {
    Fixture f;
    std::vector<uint8_t> window(4096);
    const archive::WindowView view{window.data(), uint32_t(window.size()), true};

    BitWriter w;
    w.Bits(0b10, 2).Bits(3, 2);   // audio, four channels
    BitLengthCode(w);
    for (int i = 0; i < 1028; ++i) Sym(w, 9);   // 9-bit codes: the code of a symbol is the symbol
    w.Bits(0, 9);                 // channel 0: one byte, the member's only one
    w.Bits(256, 9);               // channel 1's turn: new tables
    w.Bits(0b10, 2).Bits(1, 2);   // audio, two channels
    BitLengthCode(w);
    for (int i = 0; i < 514; ++i) Sym(w, 9);
    f.link.bytes = w.Finish(16);
    f.d.DecompressMember(view, 1, false);
    EXPECT_TRUE(f.d.AudioMode());
    EXPECT_EQ(f.d.ChannelCount(), 2);
    EXPECT_EQ(f.d.ChannelIndex(), 1);   // still below the new count
    for (int c = 0; c < 4; ++c) EXPECT_EQ(f.d.AudioTable(c).symbolCount, 257u);
    EXPECT_EQ(f.d.CodeLengths()[600], 0);   // beyond this header's lengths

    // The next member of the stream holds nothing but new tables, met on
    // channel 1, which a one-channel header does not have.
    BitWriter next;
    next.Bits(256, 9);
    next.Bits(0b10, 2).Bits(0, 2);   // audio, one channel
    BitLengthCode(next);
    for (int i = 0; i < 257; ++i) Sym(next, 9);
    f.link.bytes = next.Finish(16);
    f.link.next = 0;
    f.d.DecompressMember(view, 0, true);
    EXPECT_EQ(f.d.ChannelCount(), 1);
    EXPECT_EQ(f.d.ChannelIndex(), 0);
}

// Captures what the decoder hands on.
struct CapturingLink : BytesLink {
    std::vector<uint8_t> out;
    bool Deliver(std::span<const uint8_t> first, std::span<const uint8_t> second) override {
        out.insert(out.end(), first.begin(), first.end());
        out.insert(out.end(), second.begin(), second.end());
        return true;
    }
};

// A table header that the end of the data cuts short changes nothing: the
// mode, the channel count and the lengths a later delta header adds to stay
// those of the tables still in force, and the next member of the stream
// decodes with them.
TEST(TableHeader, CutShortChangesNothing) {
    CapturingLink link;
    DecoderSteps d{link};
    std::vector<uint8_t> window(4096);
    const archive::WindowView view{window.data(), uint32_t(window.size()), true};

    BitWriter w;
    w.Bits(0b00, 2);   // LZ, absolute lengths: 9 bits for the main symbols, 6 and 5 for the others
    BitLengthCode(w);
    for (int i = 0; i < 298; ++i) Sym(w, 9);
    for (int i = 0; i < 48; ++i) Sym(w, 6);
    for (int i = 0; i < 28; ++i) Sym(w, 5);
    w.Bits('a', 9);
    w.Bits(269, 9);                  // new tables ...
    w.Bits(0b10, 2).Bits(3, 2);      // ... audio, four channels, absolute lengths ...
    BitLengthCode(w);
    for (int i = 0; i < 40; ++i) Sym(w, 9);   // ... and the data ends after 40 of 1028 lengths
    link.bytes = w.Finish(0);
    const std::vector<uint8_t> before = [&] {
        // The lengths the first header gives, as CodeLengths() shows them.
        std::vector<uint8_t> v(archive::kMaxTableSize, 0);
        std::fill(v.begin(), v.begin() + 298, 9);
        std::fill(v.begin() + 298, v.begin() + 346, 6);
        std::fill(v.begin() + 346, v.begin() + 374, 5);
        return v;
    }();

    d.DecompressMember(view, 1000, false);
    EXPECT_EQ(link.out, std::vector<uint8_t>{'a'});
    EXPECT_FALSE(d.AudioMode());
    EXPECT_EQ(d.ChannelCount(), 1);
    EXPECT_EQ(std::vector<uint8_t>(d.CodeLengths().begin(), d.CodeLengths().end()), before);

    // The stream goes on in LZ mode with the first header's codes.
    BitWriter next;
    next.Bits('o', 9).Bits('k', 9);
    link.bytes = next.Finish(16);
    link.next = 0;
    link.out.clear();
    d.DecompressMember(view, 2, true);
    EXPECT_EQ(link.out, (std::vector<uint8_t>{'o', 'k'}));
}

TEST(BitInput, RefillKeepsTheSameBits) {
    Fixture f;
    std::vector<uint8_t> bytes(archive::kInputSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
    f.Feed(bytes);
    f.d.SkipBits(8170 * 8 + 5);
    uint32_t before = f.d.PeekBits();
    f.d.RefillInput();   // the link has nothing more: nothing new arrives
    EXPECT_EQ(f.BitsConsumed(), 10u * 8 + 5);
    EXPECT_EQ(f.d.PeekBits(), before);
    EXPECT_EQ(f.d.ReadBits(0), 0u);
    EXPECT_EQ(f.BitsConsumed(), 10u * 8 + 5);
}

}  // namespace
