// The ops of the packed stream: which slot and extra bits each length and
// distance takes, and which code can send a match at all.
#include "archive/pack_ops.h"

#include "archive/prefix_coder.h"

namespace archive::pack {
namespace {

// From this slot on every distance slot spans 64 KiB, so the slot is found
// by a shift rather than by the bit length.
constexpr uint32_t kFirstWideSlot = 36;
constexpr uint32_t kWideSlotBits = 16;
// Only the two ends of the wide range are checked here; the shift in DistanceSlot also relies on
// the slots between them being equally wide.
static_assert(kDistanceExtra[kFirstWideSlot] == kWideSlotBits && kDistanceExtra.back() == kWideSlotBits);

// Splits a length code into a slot, left in `second`, and its offset from the slot's base, sent as
// extra bits. `code` must not exceed kMaxLengthCode, which callers check first.
void SetLengthCode(uint32_t code, Op& op) {
    uint32_t slot = LengthSlot(code);
    op.second = uint8_t(slot);
    op.lengthBits = kLengthExtra[slot];
    op.lengthExtra = uint16_t(code - kLengthBase[slot]);
}

}  // namespace

uint32_t LengthSlot(uint32_t code) {
    // The scan has no lower stop of its own: it ends because the first base is not above any code
    // passed in.
    uint32_t slot = uint32_t(kLengthBase.size()) - 1;
    while (kLengthBase[slot] > code) --slot;
    return slot;
}

// Slot of a distance minus one (0 .. 1 MiB - 1).
uint32_t DistanceSlot(uint32_t v) {
    // Besides being their own slots, these values must not reach the code below: clz of 0 is
    // undefined, and 1 would shift by a negative count.
    if (v < 4) return v;
    if (v >= kDistanceBase[kFirstWideSlot])
        return kFirstWideSlot + ((v - kDistanceBase[kFirstWideSlot]) >> kWideSlotBits);
    // Below the wide slots two slots share each bit length.
    uint32_t bits = 31 - uint32_t(__builtin_clz(v));
    // The top bit picks the pair of slots and the bit after it picks one of the two. For v = 6
    // (binary 110) bits is 2 and the next bit is 1, giving slot 5; v = 4 gives slot 4.
    return 2 * bits + ((v >> (bits - 1)) & 1);
}

uint32_t ShortSlot(uint32_t v) {   // distance minus one, 0..255
    uint32_t slot = uint32_t(kShortBase.size()) - 1;
    while (kShortBase[slot] > v) --slot;
    return slot;
}

uint32_t LengthExtraBits(uint32_t slot) { return kLengthExtra[slot]; }
uint32_t DistanceExtraBits(uint32_t slot) { return kDistanceExtra[slot]; }
uint32_t ShortExtraBits(uint32_t slot) { return kShortExtra[slot]; }

// Carries no length or distance, since the decoder reuses those of its last match; the caller must
// know that both are equal.
Op RepeatOp() {
    Op op;
    op.kind = Op::Repeat;
    op.main = uint16_t(kRepeatLastMatch);
    return op;
}

// Doesn't check that `distance` really is the i-th latest; the caller must. `op` is written only
// once the match is known to fit, so after a false another kind can be tried on it.
bool MakeRecentOp(int i, uint32_t length, uint32_t distance, Op& op) {
    uint32_t least = kRecentMatchMinLength + RecentLengthBonus(distance);
    if (length < least || length - least > kMaxLengthCode) return false;
    op = Op{};
    op.kind = Op::Recent;
    op.main = uint16_t(kFirstRecentDistance + uint32_t(i));
    SetLengthCode(length - least, op);
    return true;
}

bool MakeShortOp(uint32_t length, uint32_t distance, Op& op) {
    // Distance 0 has to be turned away before the subtraction below, which would wrap.
    if (length != kShortMatchLength || distance < 1 || distance > kMaxShortDistance) return false;
    uint32_t slot = ShortSlot(distance - 1);
    op = Op{};
    op.kind = Op::Short;
    op.main = uint16_t(kFirstShortMatch + slot);
    op.distanceBits = kShortExtra[slot];
    op.distanceExtra = distance - 1 - kShortBase[slot];
    return true;
}

bool MakeLongOp(uint32_t length, uint32_t distance, Op& op) {
    uint32_t least = kLongMatchMinLength + LongLengthBonus(distance);
    if (distance < 1 || distance > kWindowSize || length < least || length - least > kMaxLengthCode) return false;
    op = Op{};
    op.kind = Op::Long;
    SetLengthCode(length - least, op);
    // Must come between SetLengthCode, which leaves the length slot in `second`, and the distance
    // slot that then overwrites it.
    op.main = uint16_t(kFirstLongMatch + op.second);
    uint32_t slot = DistanceSlot(distance - 1);
    op.second = uint8_t(slot);   // the distance slot; the length slot lives in `main`
    op.distanceBits = kDistanceExtra[slot];
    op.distanceExtra = distance - 1 - kDistanceBase[slot];
    return true;
}

bool MakeMatchOp(const LzState& state, uint32_t length, uint32_t distance, Op& op) {
    // A zero repeatLength means there is no match to repeat yet, so a zero length must not count
    // as equal to it.
    if (length != 0 && length == state.repeatLength && distance == state.repeatDistance) {
        op = RepeatOp();
        return true;
    }
    for (int i = 0; i < 4; ++i) {
        if (state.Recent(i) != distance) continue;
        if (MakeRecentOp(i, length, distance, op)) return true;
        // The same distance may stand in a later place too, but the refusal depends only on length
        // and distance, so trying it there would fail alike.
        break;
    }
    return MakeShortOp(length, distance, op) || MakeLongOp(length, distance, op);
}

void SymbolCosts::FromLengths(std::span<const uint8_t> lengths, uint8_t uncoded) {
    // Length 0 means the symbol has no code; taken as a price it would make that symbol look free.
    auto cost = [uncoded](uint8_t length) { return uint8_t(length ? length : uncoded); };
    for (uint32_t s = 0; s < kMainSymbols; ++s) main[s] = cost(lengths[s]);
    for (uint32_t s = 0; s < kDistanceSymbols; ++s) distance[s] = cost(lengths[kDistanceOffset + s]);
    for (uint32_t s = 0; s < kRepeatSymbols; ++s) repeat[s] = cost(lengths[kRepeatOffset + s]);
}

SymbolCosts SymbolCosts::Starting() {
    SymbolCosts costs;
    costs.main.fill(kStartLiteralBits);
    for (uint32_t s = kLiteralSymbols; s < kMainSymbols; ++s) costs.main[s] = kStartMatchSymbolBits;
    costs.distance.fill(kStartDistanceBits);
    costs.repeat.fill(kStartRepeatBits);
    return costs;
}

std::array<uint8_t, kMaxTableSize> BlockLengths(const Block& block) {
    std::array<uint8_t, kMaxTableSize> lengths{};
    auto build = [&](uint32_t offset, uint32_t count, int tableCode) {
        // Works on a copy, so the count forced below never reaches the block's own frequencies.
        std::vector<uint32_t> f(block.frequencies.begin() + offset, block.frequencies.begin() + offset + count);
        if (tableCode >= 0 && f[size_t(tableCode)] == 0) f[size_t(tableCode)] = 1;
        BuildCodeLengths(f, std::span(lengths).subspan(offset, count));
    };
    if (block.audio) {
        // Each channel has its own table, laid end to end: channel 2 starts at 2 * kAudioSymbols.
        // Entries past the last table stay 0.
        for (int c = 0; c < block.channels; ++c)
            build(kAudioSymbols * uint32_t(c), kAudioSymbols, int(kAudioTableCode));
    } else {
        build(0, kMainSymbols, int(kTableCode));
        build(kDistanceOffset, kDistanceSymbols, -1);
        build(kRepeatOffset, kRepeatSymbols, -1);
    }
    return lengths;
}

}  // namespace archive::pack
