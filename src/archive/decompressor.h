// The RAR 2.0 decompressor (unpack version 20): canonical prefix codes read
// from table headers in the stream, an LZ77 coder over a 1 MiB window, and an
// audio mode that codes up to four interleaved channels as the errors of an
// adaptive linear predictor. In a solid archive consecutive members continue
// one stream, so everything here except the bit input carries over.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "archive/bytes.h"
#include "archive/format.h"

namespace archive {

inline constexpr uint32_t kInputSize = 8192;
inline constexpr uint32_t kRefillKeep = 32;               // bytes moved to the front on a refill
inline constexpr uint32_t kRefillSize = kInputSize - kRefillKeep;
// How far past a match's end a word copy may write in a bounded window; a
// match the fast loop copies in words ends at least this far before the
// window's end.
inline constexpr uint32_t kCopyOverrun = 8;
// A flush is due once this few free positions separate the newest byte from
// the oldest byte not yet handed on; one step writes at most 260 bytes.
inline constexpr uint32_t kFlushMargin = 270;

// A decode-table entry: the code's length (bits 0..3; 0 where this level does
// not settle the code), the count of extra bits that follow the code (bits
// 4..8) and a value (bits 9..31) the table's payload gives each symbol: the
// symbol itself, or for the LZ tables what a match needs of it, so that a
// length or a distance is one lookup plus its extra bits.
inline constexpr uint32_t EntryLength(uint32_t entry) { return entry & 15; }
inline constexpr uint32_t EntryExtra(uint32_t entry) { return (entry >> 4) & 31; }
inline constexpr uint32_t EntryValue(uint32_t entry) { return entry >> 9; }
inline constexpr uint32_t MakePayload(uint32_t value, uint32_t extra) { return value << 9 | extra << 4; }

// The root level's index width. Ten bits settle nearly every code of the
// project's packer and of the real archives (longer codes are, by their
// length, rare), and a 4 KiB root keeps the LZ mode's three tables within
// the first-level cache beside the window's hot bytes.
inline constexpr uint32_t kRootBits = 10;
// Room for the second level. A complete code of at most 298 symbols needs
// fewer than 1600 entries there (a root prefix's sub-table of 2^k entries
// holds at least k + 1 codes); what an incomplete or over-subscribed code's
// tail would need beyond this goes the canonical walk instead, so that a
// hostile header cannot make the build slow.
inline constexpr uint32_t kSubEntries = 2048;

// A canonical prefix-code decoder. `limits[L]` is the left-aligned 16-bit
// bound below which a peeked value starts with a code of at most L bits;
// `payloads` lists the coded symbols' payloads by code length, then by
// symbol. Any code takes one lookup at the root (its first kRootBits bits)
// or, for longer codes, a second one in the sub-table sized to the longest
// code under that root prefix, which `sub` holds; a root entry of 0 sends the
// lookup the canonical walk.
struct DecodeTable {
    uint32_t symbolCount = 0;
    std::array<uint32_t, 16> limits{};
    std::array<uint32_t, 16> firstIndex{};
    std::array<uint32_t, kMainSymbols> payloads{};
    std::array<uint32_t, 1u << kRootBits> root{};
    // Only the root needs a start value (all 0: the canonical walk over an
    // empty code). A sub-table entry is read only through a link the same
    // build wrote with it, so the second level is left as allocated: the
    // decoder's construction neither clears nor touches most of its tables.
    std::array<uint32_t, kSubEntries> sub;
};

// What a symbol of a table stands for: a payload (MakePayload) per symbol.
// Without one, a symbol's value is the symbol.
using TablePayloads = std::span<const uint32_t>;

// Builds `table` from the low four bits of each entry of `lengths`, one per
// symbol. Entries of `payloads` past the coded symbols keep what an earlier
// build left there.
void BuildDecodeTable(std::span<const uint8_t> lengths, DecodeTable& table, TablePayloads payloads = {});

// The code length a left-aligned 16-bit value (lowest bit clear) starts with:
// the shortest L whose limit lies above it, or 15.
inline uint32_t CodeLengthOf(const DecodeTable& table, uint32_t v) {
    uint32_t length = 1;
    while (length < 15 && v >= table.limits[length]) ++length;
    return length;
}

inline uint32_t PayloadAt(const DecodeTable& table, uint32_t v, uint32_t length) {
    uint32_t k = table.firstIndex[length] + ((v - table.limits[length - 1]) >> (16 - length));
    if (k >= table.symbolCount) k = 0;   // incomplete code: fall back to the first symbol
    return table.payloads[k];
}

// The canonical walk: the entry for the code the next 16 bits start with.
inline uint32_t LookupLong(const DecodeTable& table, uint32_t peeked) {
    // The cleared lowest bit keeps every value below a limit capped at 0xFFFF.
    uint32_t v = peeked & 0xFFFE;
    uint32_t length = CodeLengthOf(table, v);
    return PayloadAt(table, v, length) | length;
}
// Inline, so that the fast loops make no call on the way and keep their
// state in registers.
inline uint32_t Lookup(const DecodeTable& table, uint32_t peeked) {
    uint32_t entry = table.root[peeked >> (16 - kRootBits)];
    if (EntryLength(entry) != 0) return entry;
    if (entry == 0) return LookupLong(table, peeked);
    // A link: the sub-table's place as the value, its index width as the extra count.
    const uint32_t width = EntryExtra(entry);
    const uint32_t index = (peeked >> (16 - kRootBits - width)) & ((1u << width) - 1);
    return table.sub[EntryValue(entry) + index];
}

// The next 64 bits at `p`, first byte in the top bits.
inline uint64_t LoadBe64(const uint8_t* p) { return uint64_t(LoadBe32(p)) << 32 | LoadBe32(p + 4); }

// The fast loops' bit input: the stream's next bits held in a register, first
// bit at the top, so that a symbol costs a table lookup and a shift rather
// than a load from the input buffer. Refill tops it up to at least 56 bits a
// whole number of bytes at a time, without a branch: the word it ORs in may
// reach below the counted bits, but only with the stream's own next bits,
// which a later refill ORs in again unchanged. A loop refills once per step,
// which is enough (see kLongestStepBits), and keeps `next` eight bytes inside
// its buffer, as Refill loads that much from it.
struct BitBuffer {
    const uint8_t* next;   // the first input byte not yet in `bits`
    uint64_t bits = 0;
    uint32_t count = 0;    // how many of the top bits of `bits` are counted

    // Starts at bit `bitPos` of `in`.
    BitBuffer(const uint8_t* in, uint32_t bitPos) : next(in + (bitPos >> 3)) {
        Refill();
        Skip(bitPos & 7);
    }
    void Refill() {
        bits |= LoadBe64(next) >> count;
        next += 7 - (count >> 3);
        count |= 56;
    }
    void Skip(uint32_t n) {
        bits <<= n;
        count -= n;
    }
    // The stream's bit index of the top bit, counted from `in`.
    uint32_t Position(const uint8_t* in) const { return uint32_t(next - in) * 8 - count; }

    // The entry of the next code, which is consumed.
    uint32_t Decode(const DecodeTable& table) {
        uint32_t entry = Lookup(table, uint32_t(bits >> 48));
        Skip(EntryLength(entry));
        return entry;
    }
    uint32_t Bits(uint32_t n) {
        uint32_t v = uint32_t(bits >> 48) >> (16 - n);
        Skip(n);
        return v;
    }
};

// The most bits one step reads: a long match's symbol, length bits, distance
// symbol and distance bits, codes being at most 15 bits long. One refill per
// step covers it.
inline constexpr uint32_t kLongestStepBits =
    15 + *std::max_element(kLengthExtra.begin(), kLengthExtra.end()) + 15 +
    *std::max_element(kDistanceExtra.begin(), kDistanceExtra.end());
static_assert(kLongestStepBits <= 56);

// The decoder's window for one member. A full window is the format's 1 MiB
// ring, zero where nothing was written yet. A bounded one serves a member that
// starts a fresh stream and fits in it with room to spare: positions never
// wrap, nothing is read before it is written, and what a match would take
// from before the member's start is zero, as in a fresh full window. So it
// needs neither the full size nor clearing.
struct WindowView {
    uint8_t* bytes = nullptr;
    uint32_t size = kWindowSize;   // a power of two
    bool bounded = false;
};

// All the decoder knows of whoever feeds it: where a member's packed bytes
// come from and where its decoded bytes go. The reader is one; tests that
// drive the decoder by hand bring their own.
class DecoderLink {
public:
    virtual ~DecoderLink() = default;
    // Up to `count` packed bytes of the current member into `buffer`,
    // deciphered; 0 once its packed data is used up.
    virtual uint32_t ReadPacked(uint8_t* buffer, uint32_t count) = 0;
    // Decoded bytes, in order. A flush of the ring window comes in two
    // pieces when it wraps (either may be empty) and counts as one delivery.
    // False stops the member: the bytes could not be taken, or the stream
    // produced more than the member's header announced.
    virtual bool Deliver(std::span<const uint8_t> first, std::span<const uint8_t> second) = 0;
};

class Decompressor {
public:
    explicit Decompressor(DecoderLink& link) : link(link) {}

    // Decodes one member of `unpackedSize` bytes through `window`, handing
    // the bytes to the link as the window flushes. A member of a solid
    // stream (`continuesStream`) goes on from the state the last one left:
    // tables, window contents and match history.
    void DecompressMember(const WindowView& window, uint32_t unpackedSize, bool continuesStream);

private:
    friend class DecoderSteps;

    // ---- Steps (tests drive them through DecoderSteps, decompressor_testing.h) ----

    // Starts the bit input at the first packed byte the link gives.
    void FillInput();
    // Moves the unread tail of the input to its front and reads on behind it.
    void RefillInput();
    uint32_t PeekBits() const { return (LoadBe32(inputBuffer.data() + inputPos) << bitOffset) >> 16; }
    void SkipBits(uint32_t n) {
        bitOffset += n;
        inputPos += bitOffset >> 3;
        bitOffset &= 7;
    }
    uint32_t ReadBits(uint32_t n) {
        uint32_t v = PeekBits() >> (16 - n);
        SkipBits(n);
        return v;
    }
    // How many bits of the input buffer lie before the next one to read.
    uint32_t BitPosition() const { return inputPos * 8 + bitOffset; }
    // The entry of the next code, which is consumed.
    uint32_t DecodeEntry(const DecodeTable& table) {
        uint32_t entry = Lookup(table, PeekBits());
        SkipBits(EntryLength(entry));
        return entry;
    }
    // The next symbol of a table built without payloads.
    uint32_t DecodeSymbol(const DecodeTable& table) { return EntryValue(DecodeEntry(table)); }
    uint32_t DecodeLongSymbol(const DecodeTable& table, uint32_t peeked) {
        uint32_t entry = LookupLong(table, peeked);
        SkipBits(EntryLength(entry));
        return EntryValue(entry);
    }
    // Reads a table header and builds the tables it gives.
    void ReadCodeLengths();
    // The byte the predictor of `channel` gives for `symbol`, moving that
    // channel's state on as decoding does.
    uint8_t PredictAudioByte(int32_t channel, uint32_t symbol);

    // What the latest table header left, for tests to check.
    std::span<const uint8_t, kMaxTableSize> CodeLengths() const { return prevLengths; }
    bool AudioMode() const { return audioMode; }
    int32_t ChannelCount() const { return channelCount; }
    int32_t ChannelIndex() const { return channelIndex; }
    const DecodeTable& AudioTable(int32_t channel) const { return audioTables[size_t(channel)]; }

    // A match's length and distance, read after its main symbol s (256..268
    // or 270..297) by the one rule both LZ loops share.
    struct Match {
        uint32_t length;
        uint32_t distance;
    };
    // The step-by-step loop's bit source for DecodeMatch.
    struct MemberBits;
    // A fast loop's hot state, taken from the members at its start: it may
    // run while bitPos is below bitLimit and left at or above leftFloor
    // (bitLimit 0 means not one step). EndFastRun stores the state back.
    struct FastRun {
        uint32_t bitLimit = 0;
        int32_t leftFloor = 0;
        uint32_t pos = 0;
        uint32_t bitPos = 0;
        int32_t left = 0;
        bool CanStep() const { return left >= leftFloor && bitPos < bitLimit; }
    };

    // Audio mode.
    void AudioStep();
    void DecodeAudioFast();
    template <int Channels>
    void DecodeAudioRounds();

    // LZ mode.
    void LzStep();
    void DecodeLzFast();
    template <bool Bounded>
    void DecodeLzRun();
    template <class Input>
    Match DecodeMatch(uint32_t entry, Input& in) const;
    void ExecuteMatch(uint32_t length, uint32_t distance);
    void CopyMatch(uint32_t length, uint32_t distance);
    // Builds the main, distance and repeat tables from a table header's lengths.
    void BuildLzTables(std::span<const uint8_t> lengths);
    void FlushWindow();

    FastRun BeginFastRun() const;
    void EndFastRun(uint32_t pos, uint32_t bitPos, int32_t left);
    void ResetDecompressor(bool continuesStream);
    void ReadPendingTables();

    // True once decoding has run a margin past the end of the member's packed
    // data: a damaged stream ends there instead of looping over stale bytes.
    bool InputOverrun() const {
        return streamBase + inputPos > packedRead + kOverrunMargin;
    }

    DecoderLink& link;

    // Bit input. The buffer has a few bytes of slack so that a peek near its
    // end may load a whole word.
    std::array<uint8_t, kInputSize + 8> inputBuffer{};
    uint32_t inputPos = 0;
    uint32_t bitOffset = 0;
    int32_t inputFill = 0;
    int64_t streamBase = 0;      // offset in the member's packed data of inputBuffer[0]
    int64_t packedRead = 0;      // packed bytes of the member read so far
    static constexpr int64_t kOverrunMargin = 32;

    // Code tables.
    DecodeTable bitLengthTable;
    DecodeTable mainTable;
    DecodeTable distanceTable;
    DecodeTable repeatTable;
    std::array<DecodeTable, kMaxChannels> audioTables;
    std::array<uint8_t, kMaxTableSize> prevLengths{};
    bool audioMode = false;
    int32_t channelCount = 1;

    // LZ state. Each member arrives with its window ready (see WindowView).
    uint8_t* window = nullptr;
    uint32_t windowSize = kWindowSize;
    uint32_t windowMask = kWindowMask;
    bool boundedWindow = false;      // see WindowView
    uint32_t windowPos = 0;
    uint32_t flushedPos = 0;
    int32_t bytesLeft = 0;
    uint32_t repeatLength = 0;
    uint32_t repeatDistance = 0;
    std::array<uint32_t, 4> recentDistances{};
    uint32_t recentCount = 0;

    // Audio state.
    std::array<AudioChannel, kMaxChannels> audioChannels{};
    int32_t channelIndex = 0;
    int32_t neighbourDelta = 0;
};

}  // namespace archive
