// The PNG files of src/resources as built into the program.
#pragma once

#include <cstdint>
#include <span>

namespace resources::embedded {
std::span<const uint8_t> icon135();
std::span<const uint8_t> bitmap138();
}  // namespace resources::embedded
