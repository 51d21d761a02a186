#include "resources/artwork.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>

namespace resources {

namespace {

uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// The background's colour on row `y` of `side`: a straight blend from the
// top colour to the bottom one.
uint32_t BackgroundAt(int y, int side) {
    const uint32_t span = uint32_t(std::max(side - 1, 1));
    uint32_t out = 0xFF000000;
    for (int shift : {16, 8, 0}) {
        const uint32_t top = Channel(kArtworkTopColour, shift), bottom = Channel(kArtworkBottomColour, shift);
        const uint32_t mixed = (top * (span - uint32_t(y)) + bottom * uint32_t(y) + span / 2) / span;
        out |= mixed << shift;
    }
    return out;
}

bool PictureFits(std::span<const uint32_t> argb, int width, int height) {
    return width > 0 && height > 0 && uint32_t(width) <= kMaxPictureSide && uint32_t(height) <= kMaxPictureSide &&
           argb.size() == size_t(width) * size_t(height);
}

// The picture's place in the square: its longer side across the whole
// square, the other scaled alike, centred.
struct Placement {
    int x = 0, y = 0, w = 0, h = 0;
};
Placement PlaceIn(int width, int height, int side) {
    Placement p;
    if (width >= height) {
        p.w = side;
        p.h = std::max(1, int((int64_t(side) * height + width / 2) / width));
    } else {
        p.h = side;
        p.w = std::max(1, int((int64_t(side) * width + height / 2) / height));
    }
    p.x = (side - p.w) / 2;
    p.y = (side - p.h) / 2;
    return p;
}

// Source rows or columns [first, last) under destination step `d` of `steps`
// over `length` source steps: at least one.
void SourceRange(int d, int steps, int length, int& first, int& last) {
    first = int(int64_t(d) * length / steps);
    last = std::max(first + 1, int(int64_t(d + 1) * length / steps));
    last = std::min(last, length);
}

}  // namespace

std::vector<uint32_t> DrawArtwork(std::span<const uint32_t> argb, int width, int height, int side) {
    if (!PictureFits(argb, width, height) || side < 1 || side > kMaxArtworkSide) return {};
    std::vector<uint32_t> out(size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y) std::fill_n(out.begin() + ptrdiff_t(y) * side, side, BackgroundAt(y, side));
    const Placement at = PlaceIn(width, height, side);
    for (int dy = 0; dy < at.h; ++dy) {
        int y0 = 0, y1 = 0;
        SourceRange(dy, at.h, height, y0, y1);
        for (int dx = 0; dx < at.w; ++dx) {
            int x0 = 0, x1 = 0;
            SourceRange(dx, at.w, width, x0, x1);
            // Sums over the box, colours weighted by their alpha: a box of at
            // most 4096 x 4096 pixels of 255 * 255 stays far inside 64 bits.
            uint64_t alpha = 0;
            uint64_t weighted[3] = {};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint32_t p = argb[size_t(sy) * size_t(width) + size_t(sx)];
                    const uint64_t a = Channel(p, 24);
                    alpha += a;
                    weighted[0] += a * Channel(p, 16);
                    weighted[1] += a * Channel(p, 8);
                    weighted[2] += a * Channel(p, 0);
                }
            const uint64_t full = 255u * uint64_t(x1 - x0) * uint64_t(y1 - y0);
            uint32_t& pixel = out[size_t(at.y + dy) * size_t(side) + size_t(at.x + dx)];
            const uint32_t background = pixel;
            uint32_t mixed = 0xFF000000;
            const int shifts[3] = {16, 8, 0};
            for (int c = 0; c < 3; ++c) {
                // The picture's colour over the background by the box's mean alpha.
                const uint64_t value = weighted[c] + uint64_t(Channel(background, shifts[c])) * (full - alpha);
                mixed |= uint32_t((value + full / 2) / full) << shifts[c];
            }
            pixel = mixed;
        }
    }
    return out;
}

namespace {

// The PNG file grows here; libpng's error path leaves through longjmp, so
// the buffer is the caller's and never grows past what was reserved (a
// failed growth could not be reported through C code).
struct PngOutput {
    std::vector<uint8_t>* bytes;
};

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (out->bytes->size() + length > out->bytes->capacity()) png_error(png, "artwork larger than reserved");
    out->bytes->insert(out->bytes->end(), data, data + length);
}

void NoFlush(png_structp) {}

// Writes `rows` (RGB rows of width * 3 bytes) into `out`; false on any libpng
// error. Nothing here has a destructor, so the longjmp of an error skips none.
bool WritePng(std::vector<uint8_t>& out, std::span<const uint8_t> rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    PngOutput output{&out};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &output, AppendPng, NoFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The artwork is made at every start-up, on the main thread, before the
    // show: zlib's fastest level and one filter (Sub, which suits smooth
    // pictures) encode the five sizes several times faster than libpng's
    // defaults (level 6, every filter tried on every row), for files about a
    // third larger that are read only from memory or the local cache.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    const size_t stride = size_t(width) * 3;
    for (int y = 0; y < height; ++y) png_write_row(png, rgb.data() + size_t(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<uint8_t> EncodeArtworkPng(std::span<const uint32_t> argb, int width, int height) {
    if (width < 1 || height < 1 || width > kMaxArtworkSide || height > kMaxArtworkSide ||
        argb.size() != size_t(width) * size_t(height))
        return {};
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgb[3 * i] = uint8_t(Channel(argb[i], 16));
        rgb[3 * i + 1] = uint8_t(Channel(argb[i], 8));
        rgb[3 * i + 2] = uint8_t(Channel(argb[i], 0));
    }
    // zlib's bound for stored data (5 bytes a 16 KiB block past the data),
    // each row's filter byte, and the signature and chunks around it.
    const size_t raw = size_t(height) * (size_t(width) * 3 + 1);
    std::vector<uint8_t> file;
    file.reserve(raw + raw / 1000 * 5 + 4096);
    if (!WritePng(file, rgb, width, height)) return {};
    return file;
}

std::vector<ArtworkImage> MakeArtwork(std::span<const uint32_t> argb, int width, int height) {
    std::vector<ArtworkImage> images;
    for (const int side : kArtworkSides) {
        const std::vector<uint32_t> pixels = DrawArtwork(argb, width, height, side);
        ArtworkImage image{side, EncodeArtworkPng(pixels, side, side)};
        if (image.png.empty()) return {};
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace resources
