// Every slot of the LZ symbol tables, decoded from hand-written bits and
// checked against the format's own numbers (slot_tables.h, written by hand):
// the 28 length slots of a long match, the 48 distance slots, the 8
// short-distance slots and the 28 length slots after a recent distance, each
// at the first and the last value its extra bits give. A symbol is followed
// by a literal, so that a slot reading one extra bit too many or too few
// shows as well as a wrong base. A program of its own, so that a fault put
// into one table entry rebuilds and runs in a few minutes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.h"
#include "slot_tables.h"

namespace {

using namespace testing_support;
using slots::Slot;

// What a match does to the output, byte by byte; distances before the start
// read zeros (the cleared window).
void Copy(std::vector<uint8_t>& out, uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; ++i) out.push_back(out.size() >= distance ? out[out.size() - distance] : 0);
}

// The first and the last extra value of a slot.
std::array<uint32_t, 2> ExtraEnds(const Slot& slot) { return {0u, (1u << slot.extraBits) - 1}; }

// A long match of `length` (3..258) at distance 1, coded with the slot
// tables written here.
void LongMatchAtOne(LzStream& s, uint32_t length) {
    uint32_t slot = 27;
    while (slots::kLength[slot].base + 3 > length) --slot;
    const Slot& l = slots::kLength[slot];
    s.LongMatch(slot, length - 3 - l.base, l.extraBits, 0, 0, 0);
}

// 'M' at the very start, then 'f' up to `distance` - 1 bytes after it, so
// that a match at `distance` starts with 'M' and one at any other distance
// does not (a zero from before the start, or an 'f').
void MarkerAt(LzStream& s, std::vector<uint8_t>& expect, uint32_t distance) {
    s.Literal('M');
    expect.push_back('M');
    if (distance < 2) return;
    s.Literal('f');
    expect.push_back('f');
    uint32_t left = distance - 2;
    while (left >= 3) {
        uint32_t length = std::min(left, 258u);
        LongMatchAtOne(s, length);
        Copy(expect, length, 1);
        left -= length;
    }
    for (; left > 0; --left) {
        s.Literal('f');
        expect.push_back('f');
    }
}

std::vector<uint8_t> Decode(LzStream& s, size_t size, const std::string& what) {
    Extracted e = ExtractFrom(MakeArchive({Packed("m", s.Finish(), uint32_t(size))}), "m");
    EXPECT_EQ(e.result, 1) << what;
    return e.bytes;
}

// The decoded length of a long match: the base, the coded minimum of 3, the
// extra bits, and one more from distance 0x2000 and another from 0x40000.
uint32_t LongLength(const Slot& slot, uint32_t extra, uint32_t distance) {
    return slot.base + 3 + extra + (distance >= 0x2000 ? 1 : 0) + (distance >= 0x40000 ? 1 : 0);
}

TEST(CodeSlots, EveryLongMatchLengthSlot) {
    for (uint32_t slot = 0; slot < 28; ++slot) {
        const Slot& l = slots::kLength[slot];
        for (uint32_t extra : ExtraEnds(l)) {
            const std::string what = "length slot " + std::to_string(slot) + " extra " + std::to_string(extra);
            LzStream s;
            s.Literal('A').LongMatch(slot, extra, l.extraBits, 0, 0, 0).Literal('Z');   // at distance 1
            const uint32_t length = LongLength(l, extra, 1);
            std::vector<uint8_t> expect(1 + length, 'A');
            expect.push_back('Z');
            EXPECT_EQ(Decode(s, expect.size(), what), expect) << what << ": length " << length;
        }
    }
}

// A match coded by `code` after the marker run, then 'Z': the output must be
// the marker run, `length` bytes copied from `distance` back, and 'Z'.
template <class Code>
void ExpectMatchFromTheMarker(uint32_t distance, uint32_t length, Code code, const std::string& what) {
    LzStream s;
    std::vector<uint8_t> expect;
    MarkerAt(s, expect, distance);
    code(s);
    s.Literal('Z');
    Copy(expect, length, distance);
    expect.push_back('Z');
    std::vector<uint8_t> got = Decode(s, expect.size(), what);
    // The bytes of the match and after it first: a difference in them would
    // otherwise be buried in up to a megabyte of marker run.
    ASSERT_EQ(got.size(), expect.size()) << what;
    const long tail = long(std::min<size_t>(expect.size(), 8));
    EXPECT_EQ(std::vector<uint8_t>(got.end() - tail, got.end()), std::vector<uint8_t>(expect.end() - tail, expect.end()))
        << what;
    EXPECT_TRUE(got == expect) << what;
}

TEST(CodeSlots, EveryDistanceSlot) {
    for (uint32_t slot = 0; slot < 48; ++slot) {
        const Slot& d = slots::kDistance[slot];
        for (uint32_t extra : ExtraEnds(d)) {
            const uint32_t distance = d.base + 1 + extra;
            ExpectMatchFromTheMarker(
                distance, LongLength(slots::kLength[0], 0, distance),
                [&](LzStream& s) { s.LongMatch(0, 0, 0, slot, extra, d.extraBits); },
                "distance slot " + std::to_string(slot) + " extra " + std::to_string(extra) + ": distance " +
                    std::to_string(distance));
        }
    }
}

TEST(CodeSlots, EveryShortDistanceSlot) {
    for (uint32_t slot = 0; slot < 8; ++slot) {
        const Slot& d = slots::kShort[slot];
        for (uint32_t extra : ExtraEnds(d)) {
            const uint32_t distance = d.base + 1 + extra;
            ExpectMatchFromTheMarker(
                distance, 2,   // always two bytes
                [&](LzStream& s) { s.Main(261 + slot).Raw(extra, d.extraBits); },
                "short slot " + std::to_string(slot) + " extra " + std::to_string(extra) + ": distance " +
                    std::to_string(distance));
        }
    }
}

TEST(CodeSlots, EveryLengthSlotAfterARecentDistance) {
    for (uint32_t slot = 0; slot < 28; ++slot) {
        const Slot& l = slots::kLength[slot];
        for (uint32_t extra : ExtraEnds(l)) {
            const std::string what = "repeat-length slot " + std::to_string(slot) + " extra " + std::to_string(extra);
            LzStream s;
            // "ab", then a match at distance 2 makes 2 the latest distance,
            // which code 257 takes again with its length from the repeat table.
            s.Literal('a').Literal('b').LongMatch(0, 0, 0, 1, 0, 0);
            s.Main(257).RepeatLength(slot, extra, l.extraBits).Literal('Z');
            const uint32_t length = l.base + 2 + extra;   // coded minimum 2; no bonus below distance 0x101
            std::vector<uint8_t> expect = {'a', 'b', 'a', 'b', 'a'};
            Copy(expect, length, 2);
            expect.push_back('Z');
            EXPECT_EQ(Decode(s, expect.size(), what), expect) << what << ": length " << length;
        }
    }
}

}  // namespace
