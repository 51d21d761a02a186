// PNG output for the tools that draw pictures from code (nbtool demo and
// nbresources): one encoder, so that equal pixels always make equal files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace png_encoder {

enum class Layout {
    Rgb,       // 3 bytes a pixel
    Rgba,      // 4 bytes a pixel, straight alpha
    Palette,   // 1 byte a pixel, an index into the palette
};

// A colour channel 0..1 as a byte, rounded to nearest; outside values clip.
uint8_t ToByte(float value);

// The PNG file of `width` x `height` pixels given row by row from the top,
// in `layout`. `palette` holds RGB triples (Palette only, at most 256).
// Empty when the pixels do not fit the size or libpng fails.
std::vector<uint8_t> Encode(int width, int height, Layout layout, std::span<const uint8_t> pixels,
                            std::span<const uint8_t> palette = {});

}  // namespace png_encoder
