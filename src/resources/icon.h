// The program's icon resources.
#pragma once

#include <cstdint>
#include <span>

namespace resources {

inline constexpr int kIconMain = 135;
inline constexpr int kIconSize = 32;

// ARGB pixels of icon `id`, kIconSize x kIconSize, rows top to bottom; empty
// for an unknown id.
std::span<const uint32_t> IconPixels(int id);

}  // namespace resources
