// The LZ mode of the decompressor and the hand-over of decoded bytes.
#include "archive/decompressor.h"

#include <algorithm>
#include <cstring>

namespace archive {
namespace {

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

constexpr uint32_t kDistanceBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr uint8_t kDistanceExtra[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                        15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};

}  // namespace

void Decompressor::ResetDecompressor() {
    inputPos = 0;
    bitOffset = 0;
    if (reader.header.flags & kFileSolid) return;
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
    if (windowDirty) std::memset(window, 0, kWindowSize);
}

void Decompressor::DecompressMember(uint8_t* memberWindow) {
    window = memberWindow;
    ResetDecompressor();
    windowDirty = true;
    FillInput();
    if (!(reader.header.flags & kFileSolid)) ReadCodeLengths();

    --bytesLeft;
    while (bytesLeft >= 0) {
        if (audioMode)
            DecodeAudioFast();
        else
            DecodeLzFast();
        if (bytesLeft < 0) break;
        windowPos &= kWindowMask;
        if (inputPos > kInputSize - 30) RefillInput();
        if (InputOverrun()) break;
        if (((flushedPos - windowPos) & kWindowMask) < kFlushMargin && flushedPos != windowPos) FlushWindow();

        if (audioMode)
            AudioStep();
        else
            LzStep();
    }

    ReadPendingTables();
    FlushWindow();
    flushedPos = windowPos;
}

void Decompressor::LzStep() {
    uint32_t s = DecodeSymbol(mainTable);
    if (s < 256) {
        window[windowPos++] = uint8_t(s);
        --bytesLeft;
        return;
    }
    if (s >= 270) {   // long match: length slot, then a distance slot
        uint32_t slot = s - 270;
        uint32_t length = kLengthBase[slot] + 3 + ReadBits(kLengthExtra[slot]);
        uint32_t d = DecodeSymbol(distanceTable);
        uint32_t distance = kDistanceBase[d] + 1 + ReadBits(kDistanceExtra[d]);
        if (distance >= 0x40000) ++length;
        if (distance >= 0x2000) ++length;
        ExecuteMatch(length, distance);
        return;
    }
    if (s == 269) {
        ReadCodeLengths();
        return;
    }
    if (s == 256) {
        ExecuteMatch(repeatLength, repeatDistance);
        return;
    }
    if (s <= 260) {   // one of the four latest distances, length from repeatTable
        uint32_t distance = recentDistances[(recentCount - (s - 256)) & 3];
        uint32_t slot = DecodeSymbol(repeatTable);
        uint32_t length = kLengthBase[slot] + 2 + ReadBits(kLengthExtra[slot]);
        if (distance >= 0x101) ++length;
        if (distance >= 0x2000) ++length;
        if (distance >= 0x40000) ++length;
        ExecuteMatch(length, distance);
        return;
    }
    uint32_t slot = s - 261;   // short match of two bytes
    ExecuteMatch(2, kShortBase[slot] + 1 + ReadBits(kShortExtra[slot]));
}

// The same steps as the loop in DecompressMember and LzStep, for as long as
// none of them needs a refill, a flush or the end-of-data check, with the hot
// state in locals: window writes go through a byte pointer that may alias
// any member, which would otherwise be reloaded after every byte.
Decompressor::FastRun Decompressor::BeginFastRun() const {
    FastRun run;
    run.pos = windowPos & kWindowMask;
    run.bitPos = inputPos * 8 + bitOffset;   // byte inputPos, bit bitOffset as one index
    run.left = bytesLeft;
    const int64_t overrunAt = packedRead + kOverrunMargin - streamBase;
    const int64_t lastByte = std::min<int64_t>(kInputSize - 30, overrunAt);
    if (lastByte < 0) return run;
    run.bitLimit = uint32_t(lastByte + 1) * 8;
    // Every byte produced lowers bytesLeft by one and moves windowPos by one,
    // so the flush condition (fewer than kFlushMargin free positions before
    // the oldest pending byte) turns into a floor for bytesLeft.
    uint32_t pending = (run.pos - flushedPos) & kWindowMask;
    int64_t free = int64_t(kWindowSize) - pending;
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
    const FastRun run = BeginFastRun();
    const uint32_t bitLimit = run.bitLimit;
    const int32_t leftFloor = run.leftFloor;
    const uint8_t* const in = inputBuffer.data();
    uint8_t* const win = window;
    uint32_t pos = run.pos;
    uint32_t bitPos = run.bitPos;
    int32_t left = run.left;

    auto peek = [&] { return (LoadBigEndian32(in + (bitPos >> 3)) << (bitPos & 7)) >> 16; };
    auto decode = [&](const DecodeTable& table) {
        Decoded d = Lookup(table, peek());
        bitPos += d.length;
        return d.symbol;
    };
    auto bits = [&](uint32_t n) {
        uint32_t v = peek() >> (16 - n);
        bitPos += n;
        return v;
    };
    while (left >= leftFloor && bitPos < bitLimit) {
        pos &= kWindowMask;
        uint32_t s = decode(mainTable);
        if (s < 256) {
            win[pos++] = uint8_t(s);
            --left;
            continue;
        }
        uint32_t length, distance;
        if (s >= 270) {
            uint32_t slot = s - 270;
            length = kLengthBase[slot] + 3 + bits(kLengthExtra[slot]);
            uint32_t d = decode(distanceTable);
            distance = kDistanceBase[d] + 1 + bits(kDistanceExtra[d]);
            if (distance >= 0x40000) ++length;
            if (distance >= 0x2000) ++length;
        } else if (s == 256) {
            length = repeatLength;
            distance = repeatDistance;
        } else if (s <= 260) {
            distance = recentDistances[(recentCount - (s - 256)) & 3];
            uint32_t slot = decode(repeatTable);
            length = kLengthBase[slot] + 2 + bits(kLengthExtra[slot]);
            if (distance >= 0x101) ++length;
            if (distance >= 0x2000) ++length;
            if (distance >= 0x40000) ++length;
        } else if (s <= 268) {
            uint32_t slot = s - 261;
            length = 2;
            distance = kShortBase[slot] + 1 + bits(kShortExtra[slot]);
        } else {
            // 269: a table header, which may refill the input or change mode.
            EndFastRun(pos, bitPos, left);
            ReadCodeLengths();
            return;
        }
        repeatLength = length;
        recentDistances[recentCount & 3] = distance;
        ++recentCount;
        repeatDistance = distance;
        left -= int32_t(length);
        windowPos = pos;
        CopyMatch(length, distance);
        pos = windowPos;
    }
    EndFastRun(pos, bitPos, left);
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
// move in one memmove when that gives the same bytes.
void Decompressor::CopyMatch(uint32_t length, uint32_t distance) {
    uint32_t dest = windowPos;
    uint32_t src = (dest - distance) & kWindowMask;
    if (dest + length <= kWindowSize && src + length <= kWindowSize) {
        if (src > dest || dest - src >= length) {
            std::memmove(window + dest, window + src, length);
        } else {
            for (uint32_t i = 0; i < length; ++i) window[dest + i] = window[src + i];
        }
        windowPos = (dest + length) & kWindowMask;
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        window[dest] = window[(dest - distance) & kWindowMask];
        dest = (dest + 1) & kWindowMask;
    }
    windowPos = dest;
}

void Decompressor::FlushWindow() {
    if (!reader.outputWanted) {
        flushedPos = windowPos;
        return;
    }
    uint32_t& written = *reader.bytesWritten;
    bool wraps = windowPos < flushedPos;
    uint32_t first = (wraps ? kWindowSize : windowPos) - flushedPos;
    uint32_t second = wraps ? windowPos : 0;
    uint64_t pending = uint64_t(first) + second;
    if (written + pending > reader.header.unpackedSize) {
        bytesLeft = -1;   // the stream says more than the header: stop, hand on nothing more
        flushedPos = windowPos;
        return;
    }
    unsigned char* out = reader.destination.get() + written;
    std::memcpy(out, window + flushedPos, first);
    std::memcpy(out + first, window, second);
    written += uint32_t(pending);
    flushedPos = windowPos;
}

void Decompressor::ReadPendingTables() {
    if (inputFill < int64_t(inputPos) + 5) return;
    if (InputOverrun()) return;
    if (audioMode) {
        if (DecodeSymbol(audioTables[channelIndex]) == 256) ReadCodeLengths();
    } else {
        if (DecodeSymbol(mainTable) == 269) ReadCodeLengths();
    }
}

}  // namespace archive
