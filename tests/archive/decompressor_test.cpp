// LZ symbols, the audio predictor and solid continuation, on hand-made streams.
#include <gtest/gtest.h>

#include <random>

#include "archive_builder.h"
#include "archive/audio_predictor.h"
#include "archive/decompressor_testing.h"
#include "archive/format.h"
#include "slot_tables.h"

namespace {

using namespace testing_support;

// What a match does to the output, byte by byte; distances before the start
// read zeros (the cleared window).
void Copy(std::vector<uint8_t>& out, uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; ++i)
        out.push_back(out.size() >= distance ? out[out.size() - distance] : 0);
}

Extracted Decode(const LzStream& s, uint32_t unpackedSize) {
    return ExtractFrom(MakeArchive({Packed("m", s.Finish(), unpackedSize)}), "m");
}

TEST(LzMode, LiteralThenOverlappingLongMatch) {
    LzStream s;
    s.Literal(65).LongMatch(7, 0, 0, 0, 0, 0);   // length 7 + 3, distance 0 + 1
    Extracted e = Decode(s, 11);
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.bytes, std::vector<uint8_t>(11, 65));
}

TEST(LzMode, LongMatchLengthBonusesByDistance) {
    struct Case {
        uint32_t slot, extra;
        int bits;
        uint32_t distance;
        uint32_t bonus;
    } cases[] = {
        {25, 2046, 11, 8191, 0},
        {25, 2047, 11, 8192, 1},
        {35, 65534, 16, 262143, 1},
        {35, 65535, 16, 262144, 2},
    };
    for (const Case& c : cases) {
        LzStream s;
        s.Literal('Z').LongMatch(0, 0, 0, c.slot, c.extra, c.bits).Literal('E');
        uint32_t length = 3 + c.bonus;
        Extracted e = Decode(s, 2 + length);
        ASSERT_EQ(e.result, 1) << c.distance;
        std::vector<uint8_t> expect = {'Z'};
        Copy(expect, length, c.distance);
        expect.push_back('E');
        EXPECT_EQ(e.bytes, expect) << c.distance;
    }
}

TEST(LzMode, ShortMatchesAndRepeat) {
    LzStream s;
    std::vector<uint8_t> expect;
    for (int i = 0; i < 256; ++i) {
        s.Literal(uint8_t(i));
        expect.push_back(uint8_t(i));
    }
    s.Main(268).Raw(63, 6);   // 192 + 1 + 63 = distance 256, length 2
    Copy(expect, 2, 256);
    s.Main(256);              // the last match again
    Copy(expect, 2, 256);
    s.Main(261).Raw(0, 2);    // distance 1
    Copy(expect, 2, 1);
    Extracted e = Decode(s, uint32_t(expect.size()));
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.bytes, expect);
}

TEST(LzMode, RepeatAsFirstSymbolCopiesNothingAndPushesZero) {
    LzStream s;
    s.Main(256).Literal('x').Main(257).RepeatLength(0, 0, 0);   // latest distance: the pushed 0
    Extracted e = Decode(s, 3);
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.bytes, (std::vector<uint8_t>{'x', 0, 0}));
}

TEST(LzMode, RecentDistanceRing) {
    // Short matches at distances 10, 20, 30, 40, 50, then one recent-distance code.
    struct Short {
        uint32_t symbol, extra;
        int bits;
    } shorts[] = {{263, 1, 3}, {264, 3, 4}, {264, 13, 4}, {265, 7, 5}, {265, 17, 5}};
    uint32_t distances[] = {10, 20, 30, 40, 50};
    struct Case {
        uint32_t symbol, distance;
    } cases[] = {{257, 50}, {258, 40}, {259, 30}, {260, 20}};
    for (const Case& c : cases) {
        LzStream s;
        std::vector<uint8_t> expect;
        for (int i = 0; i < 60; ++i) {
            s.Literal(uint8_t(100 + i));
            expect.push_back(uint8_t(100 + i));
        }
        for (int i = 0; i < 5; ++i) {
            s.Main(shorts[i].symbol).Raw(shorts[i].extra, shorts[i].bits);
            Copy(expect, 2, distances[i]);
        }
        s.Main(c.symbol).RepeatLength(9, 1, 1);   // 10 + 1 + 2 = 13, no bonus below 257
        Copy(expect, 13, c.distance);
        Extracted e = Decode(s, uint32_t(expect.size()));
        ASSERT_EQ(e.result, 1);
        EXPECT_EQ(e.bytes, expect) << c.symbol;
    }
}

TEST(LzMode, RecentDistanceBonusStartsAt257) {
    for (uint32_t distance : {256u, 257u}) {
        LzStream s;
        std::vector<uint8_t> expect;
        for (int i = 0; i < 300; ++i) {
            s.Literal(uint8_t(i * 7));
            expect.push_back(uint8_t(i * 7));
        }
        // Long match of length 3 at 256 (slot 15: 192 + 1 + 63) or 257 (slot 16: 256 + 1 + 0).
        if (distance == 256) s.LongMatch(0, 0, 0, 15, 63, 6);
        else s.LongMatch(0, 0, 0, 16, 0, 7);
        Copy(expect, 3, distance);
        s.Main(257).RepeatLength(0, 0, 0);
        Copy(expect, distance >= 257 ? 3 : 2, distance);
        Extracted e = Decode(s, uint32_t(expect.size()));
        ASSERT_EQ(e.result, 1);
        EXPECT_EQ(e.bytes, expect) << distance;
    }
}

TEST(LzMode, FullWindowDistanceAndChunkedFlush) {
    // 'S', then runs up to one full window, then a match at distance 1 MiB,
    // which reads the byte written a whole window earlier. The output passes
    // the flush point, so it reaches the buffer in two pieces.
    LzStream s;
    std::vector<uint8_t> expect = {'S', 'f'};
    s.Literal('S').Literal('f');
    while (expect.size() < archive::kWindowSize) {
        uint32_t room = archive::kWindowSize - uint32_t(expect.size());
        uint32_t length = std::min<uint32_t>(room, 258);
        if (length < 3) {
            s.Literal('f');
            expect.push_back('f');
            continue;
        }
        if (length >= 227) s.LongMatch(27, length - 227, 5, 0, 0, 0);
        else if (length >= 3 && length < 11) s.LongMatch(length - 3, 0, 0, 0, 0, 0);
        else {
            length = 10;
            s.LongMatch(7, 0, 0, 0, 0, 0);
        }
        Copy(expect, length, 1);
    }
    s.LongMatch(0, 0, 0, 47, 65535, 16);
    Copy(expect, 5, archive::kWindowSize);
    ASSERT_EQ(std::vector<uint8_t>(expect.end() - 5, expect.end()), (std::vector<uint8_t>{'S', 'f', 'f', 'f', 'f'}));
    Extracted e = Decode(s, uint32_t(expect.size()));
    ASSERT_EQ(e.result, 1);
    ASSERT_EQ(e.bytes.size(), expect.size());
    EXPECT_TRUE(e.bytes == expect);
}

// A long match of any length and distance, coded through the hand-written
// slot tables (a length is coded short of its bonus).
void LongMatchOf(LzStream& s, uint32_t length, uint32_t distance) {
    const uint32_t bonus = (distance >= 0x2000 ? 1 : 0) + (distance >= 0x40000 ? 1 : 0);
    const uint32_t coded = length - 3 - bonus;
    uint32_t ls = 0, ds = 0;
    while (ls + 1 < slots::kLength.size() && slots::kLength[ls + 1].base <= coded) ++ls;
    while (ds + 1 < slots::kDistance.size() && slots::kDistance[ds + 1].base <= distance - 1) ++ds;
    s.LongMatch(ls, coded - slots::kLength[ls].base, slots::kLength[ls].extraBits, ds,
                distance - 1 - slots::kDistance[ds].base, slots::kDistance[ds].extraBits);
}

// Matches are copied in whole words where the distance allows; every length
// and distance around a word's size must still give the byte-by-byte rule,
// in a bounded window (one member) and in the ring (a solid archive's). Each
// match is followed by one that reads the ring's oldest bytes, just past the
// first match's end, which must still be the fresh window's zeros: a word
// copy that wrote past the end of a match in the ring would show there.
TEST(LzMode, WordCopiesGiveTheByteRuleInBothWindows) {
    const uint32_t distances[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 40};
    const uint32_t lengths[] = {3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 64, 100, 258};
    for (const uint16_t mainFlags : {uint16_t(0), archive::kMainSolid}) {
        LzStream s;
        std::vector<uint8_t> expect;
        // First a match from one byte before the member's start, which reads
        // a zero there and the member's own bytes after it.
        for (int i = 0; i < 9; ++i) {
            s.Literal(uint8_t('a' + i));
            expect.push_back(uint8_t('a' + i));
        }
        LongMatchOf(s, 12, 10);
        Copy(expect, 12, 10);
        for (uint32_t distance : distances) {
            for (uint32_t length : lengths) {
                for (int i = 0; i < 41; ++i) {   // fresh bytes to copy from
                    const uint8_t b = uint8_t(1 + (expect.size() * 37 + i) % 251);
                    s.Literal(b);
                    expect.push_back(b);
                }
                LongMatchOf(s, length, distance);
                Copy(expect, length, distance);
                const uint32_t oldest = archive::kWindowSize - 3;   // three bytes past the match's end
                LongMatchOf(s, 5, oldest);
                for (int i = 0; i < 5; ++i) expect.push_back(0);
            }
        }
        Extracted e = ExtractFrom(MakeArchive({Packed("m", s.Finish(), uint32_t(expect.size()))}, mainFlags), "m");
        ASSERT_EQ(e.result, 1) << "solid " << mainFlags;
        ASSERT_EQ(e.bytes.size(), expect.size()) << "solid " << mainFlags;
        for (size_t i = 0; i < expect.size(); ++i)
            ASSERT_EQ(e.bytes[i], expect[i]) << "solid " << mainFlags << ", byte " << i;
    }
}

TEST(LzMode, FinalMatchPastTheSizeDeliversNothingMore) {
    LzStream s;
    s.Literal('a').LongMatch(7, 0, 0, 0, 0, 0);   // eleven bytes for a member of five
    Extracted e = Decode(s, 5);
    ASSERT_EQ(e.result, 1);
    EXPECT_TRUE(e.bytes.empty());
}

// ---- Solid continuation ----------------------------------------------------------

TEST(Solid, EmptyMemberReadsTablesForTheNext) {
    // A member that claims 2 GiB or more decodes nothing either: its counter
    // starts below zero (and at exactly 2 GiB must not overflow on the way).
    for (uint32_t size : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        LzStream first;   // header only, no symbols
        LzStream second;
        second.w = BitWriter();   // a solid member starts with the tables in force
        second.Literal('o').Literal('k');
        std::vector<Member> members = {Packed("empty", first.Finish(), size),
                                       Packed("next", second.Finish(), 2, archive::kFileSolid)};
        auto bytes = MakeArchive(members, archive::kMainSolid);
        Extracted e = ExtractFrom(bytes, "next");
        ASSERT_EQ(e.result, 1) << size;
        EXPECT_EQ(std::string(e.bytes.begin(), e.bytes.end()), "ok") << size;
    }
    LzStream header;
    Extracted empty = ExtractFrom(MakeArchive({Packed("empty", header.Finish(), 0)}), "empty");
    ASSERT_EQ(empty.result, 1);
    EXPECT_TRUE(empty.bytes.empty());
}

TEST(Solid, WindowAndDistancesCarryOver) {
    LzStream first;
    first.Literal('a').Literal('b').Literal('c').Main(265).Raw(0, 5);   // short match at distance 33
    LzStream second;
    second.w = BitWriter();
    second.LongMatch(1, 0, 0, 3, 0, 0);   // distance 4, length 4: "abc" + the zero at distance 33... 
    second.Main(257).RepeatLength(0, 0, 0);
    std::vector<uint8_t> history = {'a', 'b', 'c'};
    Copy(history, 2, 33);
    std::vector<uint8_t> expect = history;
    Copy(expect, 4, 4);
    Copy(expect, 2, 4);
    expect.erase(expect.begin(), expect.begin() + long(history.size()));
    auto bytes = MakeArchive({Packed("one", first.Finish(), 5),
                              Packed("two", second.Finish(), uint32_t(expect.size()), archive::kFileSolid)},
                             archive::kMainSolid);
    Extracted e = ExtractFrom(bytes, "two");
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.bytes, expect);
}

// ---- Length bonuses where the fast loop hands over to the step-by-step one ----------

// A stream written together with the bytes it must decode to. The decoder
// takes a symbol step by step (outside its fast run) when it is the first to
// start at or past a refill point of the input (byte 8163, then every 8160
// bytes of the stream), or the first to start once a window's worth of output
// less 269 bytes is pending (after 1,048,307 bytes, and as many again after
// each flush).
class Script {
public:
    void Literal() {
        seed_ = seed_ * 1103515245u + 12345u;
        uint8_t b = uint8_t(seed_ >> 16);
        s.Literal(b);
        out.push_back(b);
    }
    // A long match of the shortest coded length (slot 0) at `distance`.
    void LongMatch(uint32_t distance, uint32_t bonus) {
        // The slot from the hand-written table: the decoder's own would
        // agree with a fault in it.
        uint32_t slot = 47;
        while (slots::kDistance[slot].base > distance - 1) --slot;
        s.LongMatch(0, 0, 0, slot, distance - 1 - slots::kDistance[slot].base, slots::kDistance[slot].extraBits);
        Copy(out, 3 + bonus, distance);
    }
    // Code 257 (the latest distance) with the shortest coded length.
    void Recent(uint32_t distance, uint32_t bonus) {
        s.Main(257).RepeatLength(0, 0, 0);
        Copy(out, 2 + bonus, distance);
    }
    // Output up to exactly `size` bytes, mostly with 258-byte matches at distance 1.
    void FillOutput(size_t size) {
        while (out.size() + 300 < size) {
            s.LongMatch(27, 31, 5, 0, 0, 0);
            Copy(out, 258, 1);
        }
        while (out.size() < size) Literal();
    }
    void PadInput(size_t byte) {
        while (s.w.bitCount() < byte * 8) Literal();
    }
    size_t InputByte() const { return s.w.bitCount() / 8; }

    LzStream s;
    std::vector<uint8_t> out;

private:
    uint32_t seed_ = 1;
};

struct BonusCase {
    uint32_t distance;
    uint32_t longBonus;     // added to a long match at this distance
    uint32_t recentBonus;   // added to a match at this recent distance
};
constexpr BonusCase kBonusCases[] = {{0x100, 0, 0},   {0x101, 0, 1},   {0x1FFF, 0, 1},
                                     {0x2000, 1, 2},  {0x3FFFF, 1, 2}, {0x40000, 2, 3}};

// Each case twice, as a long match and as code 257 right after a long match
// that set the distance, each tested symbol placed at the next hand-over
// point: `approach` moves close to it, `arrive` onto it with literals only.
template <class Approach, class Arrive>
std::vector<uint8_t> WriteBonusCases(Script& script, Approach approach, Arrive arrive) {
    for (const BonusCase& c : kBonusCases) {
        for (bool recent : {false, true}) {
            approach();
            if (recent) script.LongMatch(c.distance, c.longBonus);
            arrive();
            if (recent) script.Recent(c.distance, c.recentBonus);
            else script.LongMatch(c.distance, c.longBonus);
        }
    }
    for (int i = 0; i < 64; ++i) script.Literal();
    return script.out;
}

TEST(LzMode, LengthBonusesAtRefillPoints) {
    Script script;
    size_t point = 8163 - 8160;
    std::vector<uint8_t> expect = WriteBonusCases(
        script, [&] { point += 8160; },
        [&] {
            ASSERT_LT(script.InputByte(), point);
            script.PadInput(point);
        });
    Extracted e = Decode(script.s, uint32_t(expect.size()));
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.bytes, expect);
}

TEST(LzMode, LengthBonusesAtFlushPoints) {
    Script script;
    size_t point = 0;
    std::vector<uint8_t> expect = WriteBonusCases(
        script,
        [&] {
            point += 1048307;
            script.FillOutput(point - 8);   // room for the match that sets the distance
        },
        [&] { script.FillOutput(point); });
    Extracted e = Decode(script.s, uint32_t(expect.size()));
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.bytes, expect);
}

// ---- Audio mode ---------------------------------------------------------------------

// An audio header giving every symbol of every channel 9 bits: code = symbol.
void AudioHeader(BitWriter& w, int channels, bool delta = false) {
    w.Bits(1, 1).Bits(delta ? 1 : 0, 1).Bits(uint32_t(channels - 1), 2);
    for (int i = 0; i < 19; ++i) w.Bits(5, 4);
    for (int i = 0; i < 257 * channels; ++i) w.Bits(9, 5);
}

// The predictor alone: no packed bytes go in and no bytes come out.
struct NoLink : archive::DecoderLink {
    uint32_t ReadPacked(uint8_t*, uint32_t) override { return 0; }
    bool Deliver(std::span<const uint8_t>, std::span<const uint8_t>) override { return true; }
};

struct Predictor {
    NoLink link;
    archive::DecoderSteps d{link};
    uint8_t Next(uint32_t symbol, int channel = 0) { return d.PredictAudioByte(channel, symbol); }
};

TEST(AudioMode, WorkedPredictions) {
    for (auto [symbol, expected] : {std::pair{0u, 0}, {1u, 255}, {255u, 1}}) {
        Predictor p;
        EXPECT_EQ(p.Next(symbol), expected) << symbol;
    }
    Predictor p;
    EXPECT_EQ(p.Next(1), 255);   // the channel's last byte is now 255
    EXPECT_EQ(p.Next(0), 255);
    EXPECT_EQ(p.Next(5), 250);
}

TEST(AudioMode, AdaptationMovesOneWeightWithinBounds) {
    // Sum 0 is "no change"; sums 1..10 are the five weights, each one lower
    // (odd) then one higher (even). Forty rounds run a weight into its bound:
    // lowered only while at least -16 (so down to -17), raised only below 16.
    struct Case {
        int smallest;     // index of the smallest error sum, or -1 for all equal
        int weight;
        int expected;
    } cases[] = {{1, 0, -17}, {2, 0, 16}, {3, 1, -17}, {4, 1, 16},  {5, 2, -17}, {6, 2, 16},
                 {7, 3, -17}, {8, 3, 16}, {9, 4, -17}, {10, 4, 16}, {0, 0, 0},    {-1, 0, 0}};
    for (const Case& c : cases) {
        archive::AudioChannel ch;
        std::array<uint32_t, 11> sums;
        sums.fill(40000);   // about the most a group of 32 bytes adds up
        if (c.smallest >= 0) sums[size_t(c.smallest)] = 0;
        for (int round = 0; round < 40; ++round) archive::AdaptWeights(ch, sums);
        for (int w = 0; w < 5; ++w)
            EXPECT_EQ(ch.weights[size_t(w)], w == c.weight ? c.expected : 0) << "sum " << c.smallest << " weight " << w;
    }
    // One step at a time from 0: the first round moves by exactly one.
    archive::AudioChannel one;
    std::array<uint32_t, 11> sums;
    sums.fill(100);
    sums[7] = 99;
    archive::AdaptWeights(one, sums);
    EXPECT_EQ(one.weights, (std::array<int32_t, 5>{0, 0, 0, -1, 0}));
    // Equal smallest sums: the first of them wins, and "no change" (sum 0)
    // before any weight.
    struct Tie {
        std::array<uint32_t, 11> sums;
        std::array<int32_t, 5> weights;
    } ties[] = {{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {0, 0, 0, 0, 0}},
                {{9, 9, 9, 9, 9, 4, 9, 4, 9, 9, 9}, {0, 0, -1, 0, 0}},
                {{9, 9, 9, 9, 9, 9, 9, 9, 9, 4, 4}, {0, 0, 0, 0, -1}},
                {{9, 9, 4, 9, 9, 9, 9, 9, 9, 9, 4}, {1, 0, 0, 0, 0}},
                {{4, 9, 9, 9, 9, 9, 9, 9, 9, 9, 4}, {0, 0, 0, 0, 0}}};
    for (const Tie& t : ties) {
        archive::AudioChannel ch;
        archive::AdaptWeights(ch, t.sums);
        EXPECT_EQ(ch.weights, t.weights) << t.sums[5] << t.sums[9] << t.sums[2];
    }
}

TEST(AudioMode, ChannelFieldGivesOneToFourChannels) {
    // Two bits of the header give the channel count less one. Each channel's
    // first byte is coded as 255 - c (value c + 1 from a zero prediction),
    // its second as 0 (the value again, the weights being zero), so the
    // bytes come out as 1..n twice only when the count is right.
    struct Case {
        uint32_t field;
        int channels;
        std::vector<uint8_t> expect;
    } cases[] = {{0, 1, {1, 1}}, {1, 2, {1, 2, 1, 2}}, {2, 3, {1, 2, 3, 1, 2, 3}}, {3, 4, {1, 2, 3, 4, 1, 2, 3, 4}}};
    for (const Case& c : cases) {
        BitWriter w;
        w.Bits(1, 1).Bits(0, 1).Bits(c.field, 2);   // audio, absolute lengths, the channel field
        for (int i = 0; i < 19; ++i) w.Bits(5, 4);
        for (int i = 0; i < 257 * c.channels; ++i) w.Bits(9, 5);
        for (int channel = 0; channel < c.channels; ++channel) w.Bits(uint32_t(255 - channel), 9);
        for (int channel = 0; channel < c.channels; ++channel) w.Bits(0, 9);
        Extracted e = ExtractFrom(MakeArchive({Packed("a", w.Finish(), uint32_t(c.expect.size()))}), "a");
        ASSERT_EQ(e.result, 1) << c.field;
        EXPECT_EQ(e.bytes, c.expect) << c.field;
    }
}

TEST(AudioMode, GroupSumsInLanesMatchTheByteBySumRule) {
    // Extreme and random groups: D at both ends of its range, deltas and
    // neighbours at theirs, so that any lane overflow or misplaced candidate
    // shows.
    std::mt19937 random(7);
    for (int group = 0; group < 200; ++group) {
        archive::AudioChannel ch;
        for (size_t k = 0; k < 32; ++k) {
            int pick = int(random() % 4);
            ch.groupD[k] = int16_t(pick == 0 ? -1024 : pick == 1 ? 1016 : int(int8_t(random())) * 8);
            ch.groupNeighbour[k] = int16_t(pick == 0 ? 127 : pick == 1 ? -128 : int8_t(random()));
        }
        for (size_t k = 0; k < 36; ++k) {
            int pick = int(random() % 4);
            ch.groupDeltas[k] = int16_t(pick == 0 ? 127 : pick == 1 ? -128 : int8_t(random()));
        }
        ASSERT_EQ(archive::GroupErrorSums(ch), archive::ErrorSums(ch, 32)) << "group " << group;
    }
}

TEST(AudioMode, ChannelsRotateAcrossTableHeaders) {
    // Two channels: channel 0 stays at 0 on symbol 0; channel 1 goes to 1 on
    // symbol 255 and stays there on symbol 0. A new two-channel header in the
    // middle (symbol 256 of channel 1's table) keeps the rotation.
    BitWriter w;
    AudioHeader(w, 2);
    std::vector<uint8_t> expect;
    for (int i = 0; i < 70; ++i) {
        if (i == 41) {
            w.Bits(256, 9);
            AudioHeader(w, 2, true);
        }
        bool channel1 = i % 2 == 1;
        w.Bits(channel1 && i == 1 ? 255 : 0, 9);
        expect.push_back(channel1 ? 1 : 0);
    }
    Extracted e = ExtractFrom(MakeArchive({Packed("a", w.Finish(), 70)}), "a");
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.bytes, expect);
}

TEST(AudioMode, PredictorContinuesAfterAnLzStretch) {
    BitWriter w;
    AudioHeader(w, 1);
    w.Bits(1, 9);      // 255
    w.Bits(256, 9);    // new tables: back to LZ
    w.Bits(0, 2);
    for (int i = 0; i < 19; ++i) w.Bits(5, 4);
    for (int i = 0; i < 374; ++i) w.Bits(9, 5);
    w.Bits('L', 9);
    w.Bits(269, 9);    // and audio again
    AudioHeader(w, 1);
    w.Bits(0, 9);      // continues from 255, not from a fresh 0
    Extracted e = ExtractFrom(MakeArchive({Packed("a", w.Finish(), 3)}), "a");
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.bytes, (std::vector<uint8_t>{255, 'L', 255}));
}

TEST(AudioMode, PendingTableSwitchCarriesIntoTheNextSolidMember) {
    LzStream first;
    first.Literal('x').Main(269);
    AudioHeader(first.w, 1);   // read at the end of "one", in force for "two"
    BitWriter second;
    second.Bits(0, 9).Bits(1, 9);
    auto bytes = MakeArchive({Packed("one", first.Finish(), 1),
                              Packed("two", second.Finish(), 2, archive::kFileSolid)},
                             archive::kMainSolid);
    Extracted e = ExtractFrom(bytes, "two");
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.bytes, (std::vector<uint8_t>{0, 255}));
}

// ---- Damaged streams end ----------------------------------------------------------

TEST(DamagedStreams, EndNearTheEndOfTheirData) {
    struct Case {
        const char* what;
        uint32_t symbol;
    } cases[] = {{"repeat of an empty match forever", 256}, {"table header after table header", 269}};
    for (const Case& c : cases) {
        LzStream s;
        for (int i = 0; i < 200; ++i) {
            s.Main(c.symbol);
            if (c.symbol == 269) s.Header();
        }
        // A large size: only the end of the packed data can stop the decoder,
        // a few dozen symbols past it (each at most 260 bytes), far below the size.
        Extracted e = ExtractFrom(MakeArchive({Packed("m", s.Finish(), 100'000'000u)}), "m");
        EXPECT_EQ(e.result, 1) << c.what;
        EXPECT_LT(e.bytes.size(), 100'000u) << c.what;
    }
}

}  // namespace
