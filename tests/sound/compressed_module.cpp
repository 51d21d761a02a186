#include "compressed_module.h"

#include <string_view>

namespace soundtest {
namespace {

// The compression works in blocks of this many 16-bit frames, each block
// starting afresh at 17 bits a value.
constexpr uint32_t kFramesPerBlock = 0x4000;

class Bytes {
public:
    void U8(uint32_t v) { bytes_.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void Text(std::string_view s, size_t width) {
        for (size_t i = 0; i < width; ++i) U8(i < s.size() ? uint8_t(s[i]) : 0);
    }
    void Fill(size_t n, uint8_t value) { bytes_.insert(bytes_.end(), n, value); }
    void Append(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Bits from the lowest of each byte up, as the compression reads them.
class Bits {
public:
    void Put(uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            if (used_ == 0) bytes_.push_back(0);
            bytes_.back() |= uint8_t(((value >> i) & 1u) << used_);
            used_ = (used_ + 1) & 7;
        }
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int used_ = 0;
};

// One block of silence: the first 17-bit value has its top bit set, which
// sets the width to its low byte plus one, so 1 bit; a 0 then is a frame
// whose delta is 0 (a 1 would change the width again).
std::vector<uint8_t> SilentBlock() {
    Bits bits;
    bits.Put(0x10000u, 17);
    for (uint32_t i = 0; i < kFramesPerBlock; ++i) bits.Put(0, 1);
    Bytes block;
    block.U16(uint32_t(bits.bytes().size()));
    block.Append(bits.bytes());
    return std::move(block.bytes());
}

}  // namespace

std::vector<uint8_t> ExpandingModule(uint32_t frames) {
    const uint32_t blocks = (frames + kFramesPerBlock - 1) / kFramesPerBlock;
    constexpr uint32_t kHeaderBytes = 192, kOrders = 2, kSampleHeaderBytes = 80, kPatternRows = 64;
    constexpr uint32_t kSampleAt = kHeaderBytes + kOrders + 4 + 4;   // after the orders and the two offsets
    constexpr uint32_t kPatternAt = kSampleAt + kSampleHeaderBytes;
    constexpr uint32_t kDataAt = kPatternAt + 8 + kPatternRows;

    Bytes w;
    w.Text("IMPM", 4);
    w.Text("expanding", 26);
    w.U16(0x1004);                         // pattern highlight
    w.U16(kOrders);
    w.U16(0);                              // instruments
    w.U16(1);                              // samples
    w.U16(1);                              // patterns
    w.U16(0x0214);                         // made by, and compatible with, Impulse Tracker 2.14
    w.U16(0x0214);
    w.U16(0x0009);                         // stereo, linear slides
    w.U16(0);
    for (uint32_t v : {128u, 48u, 6u, 125u, 128u, 0u}) w.U8(v);   // volumes, speed, tempo, separation
    w.U16(0);                              // no message
    w.U32(0);
    w.U32(0);
    w.Fill(64, 32);                        // channel panning: centre
    w.Fill(64, 64);                        // channel volume: full
    w.U8(0);                               // order 0 plays pattern 0,
    w.U8(255);                             // then the song ends
    w.U32(kSampleAt);
    w.U32(kPatternAt);

    w.Text("IMPS", 4);
    w.Fill(12, 0);                         // file name
    w.U8(0);
    w.U8(64);                              // global volume
    w.U8(0x01 | 0x02 | 0x08);              // has data, 16-bit, compressed
    w.U8(64);                              // volume
    w.Text("silence", 26);
    w.U8(0x01 | 0x04);                     // signed, deltas of deltas (the 2.15 form)
    w.U8(32);                              // panning
    w.U32(blocks * kFramesPerBlock);
    w.U32(0);                              // no loop
    w.U32(0);
    w.U32(8363);                           // C-5's rate
    w.U32(0);                              // no sustain loop
    w.U32(0);
    w.U32(kDataAt);
    w.U32(0);                              // no vibrato

    w.U16(kPatternRows);                   // packed bytes: one 0 ends each empty row
    w.U16(kPatternRows);
    w.U32(0);
    w.Fill(kPatternRows, 0);

    const std::vector<uint8_t> block = SilentBlock();
    for (uint32_t b = 0; b < blocks; ++b) w.Append(block);
    return std::move(w.bytes());
}

}  // namespace soundtest
