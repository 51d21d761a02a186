// Prefix-code tables and table headers, decoded from hand-written bits.
#include <gtest/gtest.h>

#include <random>

#include "archive_builder.h"
#include "archive/decompressor.h"

namespace {

using archive::DecodeTable;
using archive::Decompressor;
using testing_support::BitWriter;

struct Fixture {
    archive::ReaderState reader;
    Decompressor d{reader};

    void Feed(const BitWriter& bits) {
        auto bytes = bits.Finish(16);
        std::copy(bytes.begin(), bytes.end(), d.inputBuffer.begin());
        d.inputPos = 0;
        d.bitOffset = 0;
        d.inputFill = int32_t(bytes.size());
        d.streamBase = 0;
        d.packedRead = int64_t(bytes.size());
    }
    size_t BitsConsumed() const { return d.inputPos * 8 + d.bitOffset; }
};

TEST(DecodeTable, CanonicalCodesInLengthThenSymbolOrder) {
    // Lengths 2,1,3,3: symbol 1 = 0, symbol 0 = 10, symbol 2 = 110, symbol 3 = 111.
    Fixture f;
    DecodeTable t;
    std::vector<uint8_t> lengths = {2, 1, 3, 3};
    archive::BuildDecodeTable(lengths, t);
    BitWriter bits;
    bits.Bits(0b111, 3).Bits(0b0, 1).Bits(0b110, 3).Bits(0b10, 2).Bits(0b0, 1);
    f.Feed(bits);
    std::vector<uint32_t> got;
    for (int i = 0; i < 5; ++i) got.push_back(f.d.DecodeSymbol(t));
    EXPECT_EQ(got, (std::vector<uint32_t>{3, 1, 2, 0, 1}));
    EXPECT_EQ(f.BitsConsumed(), 10u);
}

TEST(DecodeTable, TwoOneBitCodes) {
    Fixture f;
    DecodeTable t;
    std::vector<uint8_t> lengths(19, 0);
    lengths[4] = 1;
    lengths[11] = 1;
    archive::BuildDecodeTable(lengths, t);
    BitWriter bits;
    bits.Bits(0b1001, 4);
    f.Feed(bits);
    EXPECT_EQ(f.d.DecodeSymbol(t), 11u);
    EXPECT_EQ(f.d.DecodeSymbol(t), 4u);
    EXPECT_EQ(f.d.DecodeSymbol(t), 4u);
    EXPECT_EQ(f.d.DecodeSymbol(t), 11u);
    EXPECT_EQ(f.BitsConsumed(), 4u);
}

TEST(DecodeTable, EmptyCodeStaysInsideTheTable) {
    Fixture f;
    DecodeTable t;
    std::vector<uint8_t> some(28, 0);
    some[7] = 1;
    some[9] = 1;
    archive::BuildDecodeTable(some, t);
    archive::BuildDecodeTable(std::vector<uint8_t>(28, 0), t);   // symbols[] keeps 7, 9
    BitWriter bits;
    bits.Bits(0xFFFF, 16).Bits(0xFFFF, 16);
    f.Feed(bits);
    EXPECT_EQ(f.d.DecodeSymbol(t), 7u);
    EXPECT_EQ(f.BitsConsumed(), 15u);
}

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
    for (int i = 0; i < 374; ++i) ASSERT_EQ(f.d.prevLengths[i], 3) << i;
    f.d.ReadCodeLengths();
    EXPECT_EQ(f.d.prevLengths[0], 2);
    EXPECT_EQ(f.d.prevLengths[1], 3);
    for (int i = 2; i < 363; ++i) ASSERT_EQ(f.d.prevLengths[i], 0) << i;
    for (int i = 363; i < 374; ++i) ASSERT_EQ(f.d.prevLengths[i], 4) << i;
    EXPECT_FALSE(f.d.audioMode);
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
    for (int i = 0; i < 374; ++i) ASSERT_EQ(f.d.prevLengths[i], expect[i]) << i;
    EXPECT_EQ(f.BitsConsumed(), headerEnd);   // the run's extra bits were consumed in full
}

TEST(TableHeader, AudioChannelsAndChannelIndex) {
    Fixture f;
    BitWriter w;
    w.Bits(0b10, 2).Bits(3, 2);   // audio, four channels
    BitLengthCode(w);
    for (int i = 0; i < 1028; ++i) Sym(w, 8);
    w.Bits(0b10, 2).Bits(1, 2);   // audio, two channels
    BitLengthCode(w);
    for (int i = 0; i < 514; ++i) Sym(w, 9);
    w.Bits(0b10, 2).Bits(0, 2);   // audio, one channel
    BitLengthCode(w);
    for (int i = 0; i < 257; ++i) Sym(w, 9);
    f.Feed(w);

    f.d.ReadCodeLengths();
    EXPECT_TRUE(f.d.audioMode);
    EXPECT_EQ(f.d.channelCount, 4);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(f.d.audioTables[c].symbolCount, 257u);

    f.d.channelIndex = 1;
    f.d.ReadCodeLengths();
    EXPECT_EQ(f.d.channelCount, 2);
    EXPECT_EQ(f.d.channelIndex, 1);   // still below the new count
    EXPECT_EQ(f.d.prevLengths[600], 0);   // beyond this header's lengths

    f.d.channelIndex = 1;
    f.d.ReadCodeLengths();
    EXPECT_EQ(f.d.channelIndex, 0);
}

TEST(BitInput, RefillKeepsTheSameBits) {
    Fixture f;
    for (size_t i = 0; i < archive::kInputSize; ++i) f.d.inputBuffer[i] = uint8_t(i * 37 + 11);
    f.d.inputPos = 8170;
    f.d.bitOffset = 5;
    uint32_t before = f.d.PeekBits();
    f.d.RefillInput();   // no archive open: nothing new arrives
    EXPECT_EQ(f.d.inputPos, 10u);
    EXPECT_EQ(f.d.bitOffset, 5u);
    EXPECT_EQ(f.d.PeekBits(), before);
    EXPECT_EQ(f.d.ReadBits(0), 0u);
    EXPECT_EQ(f.d.inputPos, 10u);
}

}  // namespace
