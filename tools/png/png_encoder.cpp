/*
 * Turns raw pixels into a PNG in memory through libpng's simplified API. Encode checks the sizes
 * first, then has libpng run twice over the same image description. An empty vector is the only
 * sign of failure.
 */
#include "png_encoder.h"

#include <png.h>

#include <algorithm>
#include <cmath>

namespace png_encoder {

// Clamping first keeps the rounded value within 0 to 255; 0.5 gives 127.5 and so 128.
uint8_t ToByte(float value) { return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

std::vector<uint8_t> Encode(int width, int height, Layout layout, std::span<const uint8_t> pixels,
                            std::span<const uint8_t> palette) {
    constexpr size_t kMaxPaletteEntries = 256;
    if (width <= 0 || height <= 0) return {};
    const size_t bytesPerPixel = layout == Layout::Rgba ? 4 : layout == Layout::Rgb ? 3 : 1;
    // libpng gets only a pointer, not a length, so the size must match exactly: 2 x 2 in Rgb needs
    // 12 bytes.
    if (pixels.size() != size_t(width) * size_t(height) * bytesPerPixel) return {};
    if (layout == Layout::Palette &&
        (palette.empty() || palette.size() % 3 != 0 || palette.size() / 3 > kMaxPaletteEntries))
        return {};

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = layout == Layout::Rgba ? PNG_FORMAT_RGBA : layout == Layout::Rgb ? PNG_FORMAT_RGB
                                                                                      : PNG_FORMAT_RGB_COLORMAP;
    const void* colormap = nullptr;
    if (layout == Layout::Palette) {
        image.colormap_entries = png_uint_32(palette.size() / 3);
        colormap = palette.data();
    }
    // The first call measures, the second writes.
    png_alloc_size_t size = 0;
    // Row stride 0 means rows packed without padding.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, colormap)) return {};
    std::vector<uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, colormap)) return {};
    // The second call sets size to the bytes actually written.
    png.resize(size);
    return png;
}

}  // namespace png_encoder
