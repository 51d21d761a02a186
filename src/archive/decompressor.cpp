// The LZ mode of the decompressor and the hand-over of decoded bytes.
#include "archive/decompressor.h"

#include <algorithm>
#include <cstring>

namespace archive {

void Decompressor::ResetDecompressor(bool continuesStream) {
    inputPos = 0;
    bitOffset = 0;
    if (continuesStream) return;
    channelIndex = 0;
    neighbourDelta = 0;
    audioChannels = {};
    recentDistances = {};
    recentCount = 0;
    prevLengths.fill(0);
    repeatDistance = 0;
    repeatLength = 0;
    windowPos = 0;
    flushedPos = 0;
}

void Decompressor::DecompressMember(const WindowView& view, uint32_t unpackedSize, bool continuesStream) {
    window = view.bytes;
    windowSize = view.size;
    windowMask = view.size - 1;
    boundedWindow = view.bounded;
    bytesLeft = int32_t(unpackedSize);
    ResetDecompressor(continuesStream);
    FillInput();
    if (!continuesStream) ReadCodeLengths();

    // Lowered once before the first step. A member that claims 2 GiB or more
    // starts the counter below zero and decodes nothing; at exactly 2 GiB
    // the lowering itself would overflow.
    bytesLeft = bytesLeft < 0 ? -1 : bytesLeft - 1;
    while (bytesLeft >= 0) {
        if (audioMode)
            DecodeAudioFast();
        else
            DecodeLzFast();
        if (bytesLeft < 0) break;
        windowPos &= windowMask;
        if (inputPos > kInputSize - 30) RefillInput();
        if (InputOverrun()) break;
        if (((flushedPos - windowPos) & windowMask) < kFlushMargin && flushedPos != windowPos) FlushWindow();

        if (audioMode)
            AudioStep();
        else
            LzStep();
    }

    ReadPendingTables();
    FlushWindow();
    flushedPos = windowPos;
}

namespace {

// Main-table values: the symbol in the low bits and, for the symbols that
// carry a slot (short and long matches), the slot's base above them, with
// the slot's extra-bit count in the entry.
constexpr uint32_t kSymbolBits = 9;
constexpr uint32_t kSymbolMask = (1u << kSymbolBits) - 1;
constexpr uint32_t WithBase(uint32_t symbol, uint32_t base) { return symbol | base << kSymbolBits; }
constexpr uint32_t SymbolOf(uint32_t entry) { return EntryValue(entry) & kSymbolMask; }
constexpr uint32_t BaseOf(uint32_t entry) { return EntryValue(entry) >> kSymbolBits; }

constexpr std::array<uint32_t, kMainSymbols> kMainPayloads = [] {
    std::array<uint32_t, kMainSymbols> p{};
    for (uint32_t s = 0; s < kMainSymbols; ++s) p[s] = MakePayload(s, 0);
    for (uint32_t slot = 0; slot < kShortBase.size(); ++slot)
        p[kFirstShortMatch + slot] = MakePayload(WithBase(kFirstShortMatch + slot, kShortBase[slot] + 1u), kShortExtra[slot]);
    for (uint32_t slot = 0; slot < kLengthBase.size(); ++slot)
        p[kFirstLongMatch + slot] =
            MakePayload(WithBase(kFirstLongMatch + slot, kLengthBase[slot] + kLongMatchMinLength), kLengthExtra[slot]);
    return p;
}();
// A distance slot's value is its distance before the extra bits.
constexpr std::array<uint32_t, kDistanceSymbols> kDistancePayloads = [] {
    std::array<uint32_t, kDistanceSymbols> p{};
    for (uint32_t d = 0; d < kDistanceSymbols; ++d) p[d] = MakePayload(kDistanceBase[d] + 1, kDistanceExtra[d]);
    return p;
}();
// A length slot of a match at a recent distance, as main-table values are.
constexpr std::array<uint32_t, kRepeatSymbols> kRepeatPayloads = [] {
    std::array<uint32_t, kRepeatSymbols> p{};
    for (uint32_t slot = 0; slot < kRepeatSymbols; ++slot)
        p[slot] = MakePayload(WithBase(slot, kLengthBase[slot] + kRecentMatchMinLength), kLengthExtra[slot]);
    return p;
}();

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Copies a match whose source starts before `dest` in the same buffer, as
// the byte-by-byte rule gives it, in whole words where the distance allows.
// With `Overrun` it may write up to kCopyOverrun - 1 bytes past the match's
// end: a bounded window never reads a byte it has not written (nor one past
// the member's end), so those bytes are free, as is the slack behind them.
// Without it (the ring, where the bytes ahead of the match are the oldest
// history, which a match of the longest distances still reads) every byte
// written is the match's: the last word overlaps the one before instead.
template <bool Overrun>
inline void CopyMatchWords(uint8_t* dest, uint32_t length, uint32_t distance) {
    static_assert(kCopyOverrun >= sizeof(uint64_t));
    const uint8_t* src = dest - distance;
    uint8_t* const end = dest + length;
    if (distance >= sizeof(uint64_t)) {
        // Each word read lies wholly before the word it is written to, and
        // the last one before the end, which the rewritten bytes of the
        // overlapping last word came from too.
        if (Overrun || length >= sizeof(uint64_t)) {
            do {
                Store64(dest, Load64(src));
                src += sizeof(uint64_t);
                dest += sizeof(uint64_t);
            } while (Overrun ? dest < end : end - dest >= int(sizeof(uint64_t)));
            if (!Overrun && dest != end) Store64(end - sizeof(uint64_t), Load64(end - sizeof(uint64_t) - distance));
            return;
        }
        if (length >= sizeof(uint32_t)) {   // 4..7 bytes from at least 8 back: two words that may overlap
            Store32(dest, Load32(src));
            Store32(end - sizeof(uint32_t), Load32(end - sizeof(uint32_t) - distance));
            return;
        }
    } else if (Overrun && distance == 1) {
        const uint64_t run = uint64_t(*src) * 0x0101010101010101u;
        do {
            Store64(dest, run);
            dest += sizeof(uint64_t);
        } while (dest < end);
        return;
    }
    // Short distances repeat their last bytes; and the shortest matches.
    for (; dest < end; ++dest, ++src) *dest = *src;
}

}  // namespace

void Decompressor::BuildLzTables(std::span<const uint8_t> lengths) {
    BuildDecodeTable(lengths.subspan(0, kMainSymbols), mainTable, kMainPayloads);
    BuildDecodeTable(lengths.subspan(kMainSymbols, kDistanceSymbols), distanceTable, kDistancePayloads);
    BuildDecodeTable(lengths.subspan(kMainSymbols + kDistanceSymbols, kRepeatSymbols), repeatTable, kRepeatPayloads);
}

// The bits a match reads after its main-table entry come from the members'
// bit input (the step-by-step loop) or from a fast loop's locals.
template <class Input>
inline Decompressor::Match Decompressor::DecodeMatch(uint32_t entry, Input& in) const {
    const uint32_t s = SymbolOf(entry);
    if (s >= kFirstLongMatch) {   // long match: length slot, then a distance slot
        uint32_t length = BaseOf(entry) + in.Bits(EntryExtra(entry));
        uint32_t d = in.Decode(distanceTable);
        uint32_t distance = EntryValue(d) + in.Bits(EntryExtra(d));
        return {length + LongLengthBonus(distance), distance};
    }
    if (s == kRepeatLastMatch) return {repeatLength, repeatDistance};
    if (s < kFirstShortMatch) {   // one of the four latest distances, length from repeatTable
        uint32_t distance = recentDistances[(recentCount - (s - kRepeatLastMatch)) & 3];
        uint32_t slot = in.Decode(repeatTable);
        uint32_t length = BaseOf(slot) + in.Bits(EntryExtra(slot));
        return {length + RecentLengthBonus(distance), distance};
    }
    // short match of two bytes
    return {kShortMatchLength, BaseOf(entry) + in.Bits(EntryExtra(entry))};
}

struct Decompressor::MemberBits {
    Decompressor& d;
    uint32_t Decode(const DecodeTable& table) { return d.DecodeEntry(table); }
    uint32_t Bits(uint32_t n) { return d.ReadBits(n); }
};

void Decompressor::LzStep() {
    const uint32_t entry = DecodeEntry(mainTable);
    const uint32_t s = SymbolOf(entry);
    if (s < kLiteralSymbols) {
        window[windowPos++] = uint8_t(s);
        --bytesLeft;
        return;
    }
    if (s == kTableCode) {
        ReadCodeLengths();
        return;
    }
    MemberBits in{*this};
    Match m = DecodeMatch(entry, in);
    ExecuteMatch(m.length, m.distance);
}

// The same steps as the loop in DecompressMember and LzStep, for as long as
// none of them needs a refill, a flush or the end-of-data check, with the hot
// state in locals: window writes go through a byte pointer that may alias
// any member, which would otherwise be reloaded after every byte.
Decompressor::FastRun Decompressor::BeginFastRun() const {
    FastRun run;
    run.pos = windowPos & windowMask;
    run.bitPos = inputPos * 8 + bitOffset;   // byte inputPos, bit bitOffset as one index
    run.left = bytesLeft;
    const int64_t overrunAt = packedRead + kOverrunMargin - streamBase;
    const int64_t lastByte = std::min<int64_t>(kInputSize - 30, overrunAt);
    if (lastByte < 0) return run;
    run.bitLimit = uint32_t(lastByte + 1) * 8;
    // Every byte produced lowers bytesLeft by one and moves windowPos by one,
    // so the flush condition (fewer than kFlushMargin free positions before
    // the oldest pending byte) turns into a floor for bytesLeft.
    uint32_t pending = (run.pos - flushedPos) & windowMask;
    int64_t free = int64_t(windowSize) - pending;
    run.leftFloor = int32_t(std::max<int64_t>(0, int64_t(bytesLeft) - (free - kFlushMargin)));
    return run;
}

void Decompressor::EndFastRun(uint32_t pos, uint32_t bitPos, int32_t left) {
    windowPos = pos;
    inputPos = bitPos >> 3;
    bitOffset = bitPos & 7;
    bytesLeft = left;
}

void Decompressor::DecodeLzFast() {
    if (boundedWindow)
        DecodeLzRun<true>();
    else
        DecodeLzRun<false>();
}

template <bool Bounded>
void Decompressor::DecodeLzRun() {
    const FastRun run = BeginFastRun();
    if (!run.CanStep()) return;   // and the bit buffer may not load here
    const uint32_t bitLimit = run.bitLimit;
    const int32_t leftFloor = run.leftFloor;
    const uint8_t* const in = inputBuffer.data();
    uint8_t* const win = window;
    uint32_t pos = run.pos;
    int32_t left = run.left;
    BitBuffer bits(in, run.bitPos);
    const uint32_t mask = windowMask;
    // A match ending this far before the window's end may be copied in whole
    // words (see CopyMatchWords), which in a bounded window write a little
    // past its end.
    const uint32_t wordCopyEnd = windowSize - kCopyOverrun;
    while (left >= leftFloor && bits.Position(in) < bitLimit) {
        pos &= mask;
        bits.Refill();
        const uint32_t entry = bits.Decode(mainTable);
        const uint32_t s = SymbolOf(entry);
        if (s < kLiteralSymbols) {
            win[pos++] = uint8_t(s);
            --left;
            continue;
        }
        if (s == kTableCode) {
            // A table header, which may refill the input or change mode.
            EndFastRun(pos, bits.Position(in), left);
            ReadCodeLengths();
            return;
        }
        Match m = DecodeMatch(entry, bits);
        repeatLength = m.length;
        recentDistances[recentCount & 3] = m.distance;
        ++recentCount;
        repeatDistance = m.distance;
        left -= int32_t(m.length);
        // A source that starts inside what is written and a match that ends
        // clear of the window's end: the common case, copied in words. The
        // rest (a distance of 0, a source before a bounded window's start or
        // across the ring's wrap, the window's last bytes) goes byte by byte.
        if (m.distance - 1 < pos && pos + m.length <= wordCopyEnd) {
            CopyMatchWords<Bounded>(win + pos, m.length, m.distance);
            pos += m.length;
            continue;
        }
        windowPos = pos;
        CopyMatch(m.length, m.distance);
        pos = windowPos;
    }
    EndFastRun(pos, bits.Position(in), left);
}

void Decompressor::ExecuteMatch(uint32_t length, uint32_t distance) {
    repeatLength = length;
    recentDistances[recentCount & 3] = distance;
    ++recentCount;
    repeatDistance = distance;
    bytesLeft -= int32_t(length);
    CopyMatch(length, distance);
}

// Copies as the byte-by-byte rule demands: a distance shorter than the length
// repeats the last `distance` bytes. Spans that wrap neither end of the window
// move in one memmove when that gives the same bytes. In a bounded window,
// what lies before the member's start (or, at distance 0, the byte itself)
// reads as the zeros of a fresh window.
void Decompressor::CopyMatch(uint32_t length, uint32_t distance) {
    uint32_t dest = windowPos;
    if (boundedWindow && (distance == 0 || distance > dest)) {
        uint32_t zeros = distance == 0 ? length : std::min(length, distance - dest);
        std::memset(window + dest, 0, zeros);
        dest += zeros;
        length -= zeros;
        windowPos = dest;
        if (length == 0) return;
    }
    uint32_t src = (dest - distance) & windowMask;
    if (dest + length <= windowSize && src + length <= windowSize) {
        if (src > dest || dest - src >= length) {
            std::memmove(window + dest, window + src, length);
        } else {
            for (uint32_t i = 0; i < length; ++i) window[dest + i] = window[src + i];
        }
        windowPos = (dest + length) & windowMask;
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        window[dest] = window[(dest - distance) & windowMask];
        dest = (dest + 1) & windowMask;
    }
    windowPos = dest;
}

// Hands on every byte written since the last flush. A refusal ends the
// member: nothing more is decoded or handed on.
void Decompressor::FlushWindow() {
    bool wraps = windowPos < flushedPos;
    uint32_t first = (wraps ? windowSize : windowPos) - flushedPos;
    uint32_t second = wraps ? windowPos : 0;
    bool taken = link.Deliver({window + flushedPos, first}, {window, second});
    flushedPos = windowPos;
    if (!taken) bytesLeft = -1;
}

void Decompressor::ReadPendingTables() {
    if (inputFill < int64_t(inputPos) + 5) return;
    if (InputOverrun()) return;
    if (audioMode) {
        if (DecodeSymbol(audioTables[channelIndex]) == kAudioTableCode) ReadCodeLengths();
    } else {
        if (SymbolOf(DecodeEntry(mainTable)) == kTableCode) ReadCodeLengths();
    }
}

}  // namespace archive
