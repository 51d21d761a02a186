// Decoding of the built-in pictures.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace resources {

// ARGB pixels (alpha in the top byte), rows top to bottom; empty unless the
// PNG decodes to exactly width x height.
std::vector<uint32_t> DecodeArgb(std::span<const uint8_t> png, int width, int height);

}  // namespace resources
