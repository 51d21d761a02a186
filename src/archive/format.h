// The RAR 2.x archive format as both sides of this subsystem speak it: the
// block layout, flags, markers and limits, and the RAR 2.0 compression
// method's symbol alphabets, slot tables and length bonuses. The reader, the
// decoder and the writer all take these from here, so they cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace archive {

// ---- Blocks ---------------------------------------------------------------

// "Rar!" 0x1A 0x07 0x00, or the seven letters of the disk's own marker.
inline constexpr std::array<uint8_t, 7> kStandardMarker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
inline constexpr std::array<uint8_t, 7> kAlternativeMarker = {'O', 'm', 'b', 'r', 'e', 'l', '!'};

inline constexpr size_t kMarkerSize = 7;
inline constexpr size_t kMainHeaderSize = 13;
inline constexpr size_t kFileHeaderSize = 32;     // fixed part of a file block, before the name
inline constexpr uint16_t kMinHeadSize = 7;       // headCrc, headType, flags, headSize

inline constexpr uint8_t kMainBlock = 0x73;
inline constexpr uint8_t kFileBlock = 0x74;
inline constexpr uint8_t kCommentBlock = 0x75;   // an archive comment; nothing here reads its text
inline constexpr uint8_t kSubBlock = 0x77;       // extra data (e.g. OS/2 attributes), passed over with its data count

inline constexpr uint16_t kMainSolid = 0x0008;
inline constexpr uint16_t kFileEncrypted = 0x0004;
inline constexpr uint16_t kFileSolid = 0x0010;
inline constexpr uint16_t kFileDirectory = 0x00e0;   // all three dictionary bits set
inline constexpr uint16_t kDictionary1M = 0x0080;    // dictionary bits of a file block: 1024 KiB
inline constexpr uint16_t kLongBlock = 0x8000;

inline constexpr uint8_t kMethodStored = 0x30;
inline constexpr uint8_t kMinUnpackVersion = 13;
inline constexpr uint8_t kUnpackVersion = 20;       // the one compression and cipher decoded here

inline constexpr size_t kMaxPathLength = 259;      // longest name or path the disk's reader keeps
inline constexpr size_t kMaxPasswordLength = 254;
inline constexpr uint64_t kMaxArchiveSize = 0x80000000u;   // sizes and offsets live in signed 32 bits

// ---- The RAR 2.0 compression method -----------------------------------------

inline constexpr uint32_t kWindowSize = 1u << 20;
inline constexpr uint32_t kWindowMask = kWindowSize - 1;
inline constexpr uint32_t kMaxMatchLength = 260;

inline constexpr uint32_t kMainSymbols = 298;
inline constexpr uint32_t kDistanceSymbols = 48;
inline constexpr uint32_t kRepeatSymbols = 28;
inline constexpr uint32_t kBitLengthSymbols = 19;
inline constexpr uint32_t kAudioSymbols = 257;
inline constexpr uint32_t kLzTableSize = kMainSymbols + kDistanceSymbols + kRepeatSymbols;  // 374
inline constexpr uint32_t kMaxChannels = 4;
inline constexpr uint32_t kMaxTableSize = kMaxChannels * kAudioSymbols;                    // 1028

// Symbols of the main table in LZ mode (0..255 are literals).
inline constexpr uint32_t kRepeatLastMatch = 256;
inline constexpr uint32_t kFirstRecentDistance = 257;   // 257..260: the 1st..4th latest distance
inline constexpr uint32_t kFirstShortMatch = 261;       // 261..268: two bytes at a short distance
inline constexpr uint32_t kTableCode = 269;             // a table header follows
inline constexpr uint32_t kFirstLongMatch = 270;        // 270..297: length slot, then a distance slot
// In audio mode 0..255 are predictor errors and this asks for new tables.
inline constexpr uint32_t kAudioTableCode = 256;

// Table-header code-length symbols: 0..15 change a length, then runs.
inline constexpr uint32_t kRepeatPreviousLength = 16;
inline constexpr uint32_t kShortZeroRun = 17;
inline constexpr uint32_t kLongZeroRun = 18;

inline constexpr std::array<uint8_t, 28> kLengthBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                                        24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr std::array<uint8_t, 28> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                         2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

inline constexpr std::array<uint32_t, 48> kDistanceBase = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
inline constexpr std::array<uint8_t, 48> kDistanceExtra = {
    0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
    11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

inline constexpr std::array<uint8_t, 8> kShortBase = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr std::array<uint8_t, 8> kShortExtra = {2, 2, 3, 4, 5, 6, 6, 6};

// Lengths are coded short of their true value where long distances make
// short matches worthless: a long match gains one byte from distance 0x2000
// and one more from 0x40000; a match at a recent distance gains one from 0x101
// as well.
inline constexpr uint32_t kLongMatchMinLength = 3;
inline constexpr uint32_t kRecentMatchMinLength = 2;
inline constexpr uint32_t kShortMatchLength = 2;
inline constexpr uint32_t kRecentBonusFrom = 0x101;
inline constexpr uint32_t kFarBonusFrom = 0x2000;
inline constexpr uint32_t kFarthestBonusFrom = 0x40000;

inline constexpr uint32_t LongLengthBonus(uint32_t distance) {
    return (distance >= kFarBonusFrom ? 1u : 0u) + (distance >= kFarthestBonusFrom ? 1u : 0u);
}
inline constexpr uint32_t RecentLengthBonus(uint32_t distance) {
    return (distance >= kRecentBonusFrom ? 1u : 0u) + LongLengthBonus(distance);
}

// Input blocks of the packed stream: every request is a multiple of the
// cipher's 16-byte block, so deciphering stays aligned with the buffer.
inline constexpr uint32_t kCipherBlock = 16;

// ---- Audio mode -------------------------------------------------------------

// A channel's weights adapt once per group of this many of its bytes; a
// power of two, so that a byte's place in its group is a mask of its count.
inline constexpr uint32_t kAudioGroupBytes = 32;
static_assert((kAudioGroupBytes & (kAudioGroupBytes - 1)) == 0);
// The deltas of the history: the latest and the three before it.
inline constexpr uint32_t kAudioHistory = 4;
// The error sums an adaptation compares: e0 for no change, then for each of
// the five weights the sums had it been one lower and one higher.
inline constexpr uint32_t kAudioErrorSums = 11;
// A weight is lowered only while at least this, raised only while below
// kAudioWeightCeiling: the weights stay within -17..16.
inline constexpr int32_t kAudioWeightFloor = -16;
inline constexpr int32_t kAudioWeightCeiling = 16;

// The predictor state of one audio channel. The format's record keeps the
// history h0..h3 (the latest delta and the latest three changes between
// deltas) and the error sums e0..e10 of the current group of 32 bytes as
// running values; here both are read from the group's bytes instead: the
// history from the last four deltas, and the sums, which only the end of a
// group reads, worked out for the whole group at once.
struct AudioChannel {
    std::array<int32_t, 5> weights{};        // w0..w4, each within -17..16
    uint32_t sampleCount = 0;                // bytes decoded on this channel
    int32_t prevValue = 0;                   // last value before truncation to a byte
    std::array<int16_t, kAudioGroupBytes> groupD{};          // D of each byte of the group so far
    std::array<int16_t, kAudioGroupBytes> groupNeighbour{};  // the neighbour delta each byte was predicted with
    // The deltas: the last four before the group, then the group's.
    std::array<int16_t, kAudioHistory + kAudioGroupBytes> groupDeltas{};
};

// ---- Literal symbols ------------------------------------------------------------

// Main-table symbols below this are literal bytes in LZ mode, and predictor
// errors in audio mode; the first symbol past them (kRepeatLastMatch or
// kAudioTableCode) is the first that is not a byte.
inline constexpr uint32_t kLiteralSymbols = 256;

// ---- Written by the packer ---------------------------------------------------

// The host OS field of a file block: the packer stores names with '\' and
// DOS attributes, as archivers on Windows do, so it says Win32.
inline constexpr uint8_t kHostWin32 = 2;
// The method byte of a compressed file block: readers treat 0x31..0x35 alike
// (all are unpack version 20 streams); the value only records how hard the
// packer tried.
inline constexpr uint8_t kMethodFast = 0x33;
inline constexpr uint8_t kMethodBest = 0x35;
// DOS attributes of a file block: the "archive" bit, which DOS sets on every
// file written and which packers record for a plain file.
inline constexpr uint32_t kAttributeArchive = 0x20;

}  // namespace archive
