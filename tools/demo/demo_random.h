// Deterministic pseudo-random numbers (xorshift32) for the demo archive's
// pictures and songs: the same archive on every machine and library.
#pragma once

#include <cstdint>

namespace demo {

class Random {
public:
    explicit Random(uint32_t seed) : s_(seed ? seed : 1) {}
    uint32_t Next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    float Unit() { return float(Next() >> 8) / float(1u << 24); }   // 0 <= u < 1
    float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }

private:
    uint32_t s_;
};

}  // namespace demo
