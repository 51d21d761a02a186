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
    // Whole 32-bit words go out at once; up to 31 bits wait in the accumulator.
    void Put(uint32_t value, int count) {
        accumulator_ = (accumulator_ << count) | (value & ((1u << count) - 1));
        pending_ += count;
        if (pending_ >= 32) {
            pending_ -= 32;
            uint32_t word = uint32_t(accumulator_ >> pending_);
            uint8_t out[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
            bytes_.insert(bytes_.end(), out, out + 4);
        }
    }

    // Pads with zero bits up to the next byte boundary.
    void AlignToByte() {
        if (pending_ % 8 != 0) Put(0, 8 - pending_ % 8);
        while (pending_ >= 8) {
            pending_ -= 8;
            bytes_.push_back(uint8_t(accumulator_ >> pending_));
        }
    }

    std::vector<uint8_t> TakeBytes() {
        AlignToByte();
        return std::move(bytes_);
    }
    // The bytes completed so far; bits of an unfinished byte stay behind.
    std::vector<uint8_t> TakeCompleteBytes() {
        while (pending_ >= 8) {
            pending_ -= 8;
            bytes_.push_back(uint8_t(accumulator_ >> pending_));
        }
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
