// An Impulse Tracker module whose one sample is stored IT-compressed: the
// kind of member that is small in the archive and large once libopenmpt has
// decoded it, for the bank budget's tests.
#pragma once

#include <cstdint>
#include <vector>

namespace soundtest {

// A module with one 16-bit mono sample of `frames` frames of silence, packed
// at one bit a frame: it holds 16 times its bytes once loaded. `frames` is
// rounded up to whole blocks of the compression (16384 frames).
std::vector<uint8_t> ExpandingModule(uint32_t frames);

}  // namespace soundtest
