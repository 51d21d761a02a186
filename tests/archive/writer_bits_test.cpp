// The writer's bit-level pieces against examples worked out by hand.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/audio_encoder.h"
#include "archive/audio_predictor.h"
#include "archive/decompressor_testing.h"
#include "archive/prefix_coder.h"
#include "archive/reader.h"
#include "archive/stream_encoder.h"

namespace archive::pack {
namespace {

// "0101 1..." (spaces ignored) as bytes, padded with zero bits.
std::vector<uint8_t> Bits(const std::string& text) {
    BitWriter w;
    for (char c : text)
        if (c == '0' || c == '1') w.Put(c == '1', 1);
    return w.TakeBytes();
}

std::vector<uint8_t> Lengths(std::vector<uint32_t> frequencies, int maxLength = kMaxCodeLength) {
    std::vector<uint8_t> lengths(frequencies.size());
    BuildCodeLengths(frequencies, lengths, maxLength);
    return lengths;
}

TEST(WriterPrefixCode, LengthsMatchHandWorkedCodes) {
    struct Case {
        std::vector<uint32_t> frequencies;
        int maxLength;
        std::vector<uint8_t> lengths;
    };
    const Case cases[] = {
        {{1, 1, 2, 4}, 15, {3, 3, 2, 1}},           // plain Huffman
        {{1, 1, 2, 4}, 2, {2, 2, 2, 2}},            // the limit flattens it
        {{1, 1, 2, 4, 8}, 3, {3, 3, 3, 3, 1}},      // cost 32, below 34 for 3,3,2,2,2
        {{0, 5, 0}, 15, {1, 1, 0}},                 // a lone symbol gets a partner
        {{5, 0, 0}, 15, {1, 1, 0}},
        {{0, 0, 0}, 15, {0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Lengths(c.frequencies, c.maxLength), c.lengths);
}

TEST(WriterPrefixCode, FifteenBitLimitHoldsAndCodeStaysComplete) {
    // Fibonacci weights make a Huffman code as deep as there are symbols.
    std::vector<uint32_t> frequencies(30);
    frequencies[0] = frequencies[1] = 1;
    for (size_t i = 2; i < frequencies.size(); ++i) frequencies[i] = frequencies[i - 1] + frequencies[i - 2];
    std::vector<uint8_t> lengths = Lengths(frequencies);
    double kraft = 0;
    for (uint8_t l : lengths) {
        ASSERT_GE(l, 1);
        ASSERT_LE(l, 15);
        kraft += std::ldexp(1.0, -l);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 15);   // the limit does bind
}

TEST(WriterPrefixCode, LimitedCodeIsOptimalAgainstExhaustiveSearch) {
    // Six symbols, at most 3 bits: try every assignment of lengths 1..3 that
    // fits the Kraft inequality and compare the cheapest with the result.
    std::mt19937 random(11);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<uint32_t> f(6);
        for (auto& x : f) x = 1 + random() % (trial < 10 ? 10 : 1000);
        uint64_t best = UINT64_MAX;
        for (int code = 0; code < 729; ++code) {
            double kraft = 0;
            uint64_t cost = 0;
            for (int i = 0, c = code; i < 6; ++i, c /= 3) {
                kraft += std::ldexp(1.0, -(1 + c % 3));
                cost += uint64_t(f[size_t(i)]) * uint64_t(1 + c % 3);
            }
            if (kraft <= 1.0) best = std::min(best, cost);
        }
        std::vector<uint8_t> lengths = Lengths(f, 3);
        uint64_t cost = 0;
        for (size_t i = 0; i < 6; ++i) cost += uint64_t(f[i]) * lengths[i];
        EXPECT_EQ(cost, best) << "trial " << trial;
        EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), 3);
    }
}

TEST(WriterPrefixCode, CanonicalCodesFollowLengthThenSymbol) {
    std::vector<uint8_t> lengths = {2, 1, 3, 3, 0};
    std::vector<uint16_t> codes(lengths.size());
    AssignCanonicalCodes(lengths, codes);
    EXPECT_EQ(codes, (std::vector<uint16_t>{0b10, 0b0, 0b110, 0b111, 0}));
}

TEST(WriterBitLengthCode, RunsAndDeltas) {
    using V = std::vector<uint8_t>;
    using S = std::vector<LengthSymbol>;
    V mixed = {4, 4, 4, 4, 4};
    mixed.insert(mixed.end(), 12, 0);
    mixed.insert(mixed.end(), {3, 0, 0, 7});
    EXPECT_EQ(LengthSymbols(mixed, {}), (S{{4, 0, 0}, {16, 2, 1}, {18, 7, 1}, {3, 0, 0}, {0, 0, 0}, {0, 0, 0}, {7, 0, 0}}));
    EXPECT_EQ(LengthSymbols(V(138, 0), {}), (S{{18, 7, 127}}));
    EXPECT_EQ(LengthSymbols(V(139, 0), {}), (S{{18, 7, 127}, {0, 0, 0}}));
    EXPECT_EQ(LengthSymbols(V(10, 0), {}), (S{{17, 3, 7}}));
    EXPECT_EQ(LengthSymbols(V(8, 9), {}), (S{{9, 0, 0}, {16, 2, 3}, {9, 0, 0}}));
    // Delta form: 2 on a previous 3 is sent as 15, an unchanged 5 as 0.
    EXPECT_EQ(LengthSymbols(V{2, 5}, V{3, 5}), (S{{15, 0, 0}, {0, 0, 0}}));
}

// The LZ table of a member holding the one byte 'A': main[65] = main[269] = 1.
std::vector<uint8_t> OneLiteralLengths() {
    std::vector<uint8_t> lengths(374, 0);
    lengths[65] = 1;
    lengths[269] = 1;
    return lengths;
}

// Its header: LZ, absolute; bit-length code with symbols 1 and 18 at length 1
// ("0" and "1"); then 65 zeros (18+54), a 1, 203 zeros (18+127, 18+54), a 1,
// 104 zeros (18+93).
const std::string kOneLiteralHeader =
    "00"
    "0000 0001 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0001"
    "1 0110110  0  1 1111111  1 0110110  0  1 1011101";

TEST(WriterTableHeader, AbsoluteHeaderBitForBit) {
    TableHeader header = MakeTableHeader(false, 1, OneLiteralLengths(), {});
    EXPECT_FALSE(header.delta);
    EXPECT_EQ(header.bits, 112u);
    BitWriter w;
    WriteTableHeader(header, w);
    EXPECT_EQ(w.TakeBytes(), Bits(kOneLiteralHeader));
}

TEST(WriterTableHeader, DeltaFormTakenWhenSmaller) {
    // Lengths cycling 5, 6, 7, 8 cost two bits each when sent as they are,
    // one bit each (all changes 0) when sent against the same lengths.
    std::vector<uint8_t> lengths(257);
    for (size_t i = 0; i < lengths.size(); ++i) lengths[i] = uint8_t(5 + i % 4);
    TableHeader header = MakeTableHeader(true, 1, lengths, lengths);
    EXPECT_TRUE(header.delta);
    EXPECT_EQ(header.bits, 4u + 76u + 257u);
    BitWriter w;
    WriteTableHeader(header, w);
    std::string expected = "1 1 00  0001 0001" + std::string(17 * 4, '0') + std::string(257, '0');
    EXPECT_EQ(w.TakeBytes(), Bits(expected));

    // With different previous lengths the changes are spread out and the
    // absolute form wins.
    std::vector<uint8_t> other(257, 3);
    other[0] = 9;
    EXPECT_FALSE(MakeTableHeader(true, 1, lengths, std::vector<uint8_t>(257, 0)).delta);
}

TEST(WriterStream, OneByteMemberBitForBit) {
    // Header, the literal 'A' (code "0"), then one harmless symbol ('A' again)
    // for the decoder's look at a pending table code after the last byte.
    StreamEncoder encoder(kBestMethod);
    const uint8_t a[] = {'A'};
    EXPECT_EQ(encoder.EncodeMember(a, false), Bits(kOneLiteralHeader + "0 0"));
}

TEST(WriterMatchCodes, EachKindAndItsLengthBonus) {
    LzState state;
    for (uint32_t d : {10u, 20u, 30u, 40u, 50u}) state.Push(3, d);
    Op op;
    struct Case {
        uint32_t length, distance;
        Op::Kind kind;
        uint16_t main;
        uint8_t second, lengthBits;
        uint16_t lengthExtra;
        uint8_t distanceBits;
        uint32_t distanceExtra;
    };
    const Case cases[] = {
        {3, 50, Op::Repeat, 256, 0, 0, 0, 0, 0},              // same length and distance as the last match
        {4, 50, Op::Recent, 257, 2, 0, 0, 0, 0},              // latest distance, length 4 - 2
        {9, 20, Op::Recent, 260, 7, 0, 0, 0, 0},              // fourth latest
        {2, 1, Op::Short, 261, 0, 0, 0, 2, 0},
        {2, 256, Op::Short, 268, 0, 0, 0, 6, 63},
        {10, 1, Op::Long, 277, 0, 0, 0, 0, 0},                // length code 7, distance slot 0
        {4, 8192, Op::Long, 270, 25, 0, 0, 11, 2047},         // one bonus byte at 0x2000
        {5, 262144, Op::Long, 270, 35, 0, 0, 16, 65535},      // two at 0x40000
        {260, 1048576, Op::Long, 297, 47, 5, 31, 16, 65535},  // longest match at the farthest distance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << "@" << c.distance);
        ASSERT_TRUE(MakeMatchOp(state, c.length, c.distance, op));
        EXPECT_EQ(op.kind, c.kind);
        EXPECT_EQ(op.main, c.main);
        EXPECT_EQ(op.second, c.second);
        EXPECT_EQ(op.lengthBits, c.lengthBits);
        EXPECT_EQ(op.lengthExtra, c.lengthExtra);
        EXPECT_EQ(op.distanceBits, c.distanceBits);
        EXPECT_EQ(op.distanceExtra, c.distanceExtra);
    }
    // A recent distance of 300 gets one bonus byte, 256 none.
    state.Push(7, 300);
    ASSERT_TRUE(MakeMatchOp(state, 5, 300, op));
    EXPECT_EQ(op.second, 2);   // 5 - 2 - 1
    state.Push(7, 256);
    ASSERT_TRUE(MakeMatchOp(state, 5, 256, op));
    EXPECT_EQ(op.second, 3);   // 5 - 2
    // Codes that cannot exist: 3 bytes at 0x2000 (too short after the bonus),
    // 2 bytes beyond distance 256.
    LzState fresh;
    EXPECT_FALSE(MakeMatchOp(fresh, 3, 8192, op));
    EXPECT_FALSE(MakeMatchOp(fresh, 2, 257, op));
    EXPECT_FALSE(MakeMatchOp(fresh, 4, 262144, op));
}

TEST(WriterAudio, SymbolsOfAFreshChannel) {
    // A fresh channel predicts 0, so byte b is sent as -b.
    for (auto [byte, symbol] : {std::pair{0, 0}, {255, 1}, {1, 255}}) {
        AudioChannel c;
        int32_t neighbour = 0;
        EXPECT_EQ(EncodeAudioByte(c, neighbour, uint8_t(byte)), symbol);
    }
    // After 255 (value -1, delta -1) the prediction is 255, so 250 is symbol 5.
    AudioChannel c;
    int32_t neighbour = 0;
    EXPECT_EQ(EncodeAudioByte(c, neighbour, 255), 1);
    EXPECT_EQ(neighbour, -1);
    EXPECT_EQ(EncodeAudioByte(c, neighbour, 250), 5);
}

TEST(WriterAudio, RampRaisesTheFirstWeightAfterThirtyTwoBytes) {
    // Bytes 1, 2, 3, ... on a fresh channel: the prediction is always the
    // previous byte, so every symbol is 255 (D = -8) while h0 is 1 from the
    // second byte on. Summed over 32 bytes: e0 = 256, e1 = 8 + 31 * 9 = 287,
    // e2 = 8 + 31 * 7 = 225, e3 = e5 = e7 = 257, e4 = e6 = e8 = 255,
    // e9 = 287, e10 = 225; e2 is the first smallest, so w0 goes up by one.
    AudioChannel c;
    int32_t neighbour = 0;
    for (int x = 1; x <= 31; ++x) ASSERT_EQ(EncodeAudioByte(c, neighbour, uint8_t(x)), 255) << x;
    EXPECT_EQ(ErrorSums(c), (std::array<uint32_t, 11>{248, 278, 218, 249, 247, 249, 247, 249, 247, 278, 218}));
    EXPECT_EQ(c.weights, (std::array<int32_t, 5>{0, 0, 0, 0, 0}));
    EXPECT_EQ(EncodeAudioByte(c, neighbour, 32), 255);
    EXPECT_EQ(c.weights, (std::array<int32_t, 5>{1, 0, 0, 0, 0}));
    EXPECT_EQ(ErrorSums(c), (std::array<uint32_t, 11>{}));
    EXPECT_EQ(c.prevValue, -224);   // 32 - 256: values keep their wrapped form
}

TEST(WriterAudio, PredictorAgreesWithTheDecoderThroughAdaptation) {
    // Two interleaved channels of a noisy tone, long enough for the weights to
    // move many times; the decoder's predictor must give the bytes back.
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(128 + 90 * std::sin(double(i / 2) * (i % 2 ? 0.11 : 0.05)) + int(random() % 9) - 4);
    AudioState encoder;
    ReaderState reader;
    DecoderSteps decoder(reader);
    int moved = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        int ch = int(i % 2);
        uint8_t s = EncodeAudioByte(encoder.channels[size_t(ch)], encoder.neighbourDelta, bytes[i]);
        ASSERT_EQ(decoder.PredictAudioByte(ch, s), bytes[i]) << "byte " << i;
        moved += encoder.channels[0].weights != AudioChannel{}.weights;
    }
    EXPECT_GT(moved, 0);
}

TEST(WriterStream, AudioChannelCountFollowsTheData) {
    // Interleaved noisy tones of very different pitch: each channel only
    // predicts well from its own previous sample, and nothing repeats.
    std::mt19937 random(3);
    for (int channels : {1, 2, 4}) {
        std::vector<uint8_t> pcm(24 * 1024);
        for (size_t i = 0; i < pcm.size(); ++i) {
            size_t ch = i % size_t(channels), frame = i / size_t(channels);
            pcm[i] = uint8_t(128 + 100 * std::sin(double(frame) * (0.02 + 0.37 * double(ch))) + random() % 7);
        }
        StreamEncoder encoder(kBestMethod);
        encoder.EncodeMember(pcm, false);
        EXPECT_GT(encoder.Headers().audio[size_t(channels)], 0u) << channels << " channels";
        EXPECT_EQ(encoder.Headers().lz, 0u);
    }
}

}  // namespace
}  // namespace archive::pack
