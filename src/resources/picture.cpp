#include "resources/picture.h"

#include <png.h>

#include <bit>

namespace resources {

std::vector<uint32_t> DecodeArgb(std::span<const uint8_t> png, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    if (image.width != png_uint_32(width) || image.height != png_uint_32(height)) {
        png_image_free(&image);
        return {};
    }
    // Bytes B, G, R, A make an ARGB word on a little-endian machine; A, R,
    // G, B on a big-endian one.
    image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

}  // namespace resources
