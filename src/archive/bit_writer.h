// Bit output for the packed stream: bits go out most significant first, the
// order in which the decoder peeks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace archive::pack {

class BitWriter {
public:
    // Appends the low `count` bits of `value` (count 0..24), highest first.
    void Put(uint32_t value, int count) {
        if (count == 0) return;
        accumulator_ = (accumulator_ << count) | (value & ((1u << count) - 1));
        pending_ += count;
        while (pending_ >= 8) {
            pending_ -= 8;
            bytes_.push_back(uint8_t(accumulator_ >> pending_));
        }
    }

    // Pads with zero bits up to the next byte boundary.
    void AlignToByte() {
        if (pending_ > 0) Put(0, 8 - pending_);
    }

    size_t BitCount() const { return bytes_.size() * 8 + size_t(pending_); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t> TakeBytes() {
        AlignToByte();
        return std::move(bytes_);
    }
    // The bytes completed so far; bits of an unfinished byte stay behind.
    std::vector<uint8_t> TakeCompleteBytes() {
        std::vector<uint8_t> done = std::move(bytes_);
        bytes_.clear();
        return done;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t accumulator_ = 0;
    int pending_ = 0;
};

}  // namespace archive::pack
