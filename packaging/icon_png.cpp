// Build step: writes the program's window icon as a PNG for the desktop's
// icon theme, from the same pixels the window shows.
// usage: nb_icon_png OUT.png
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "resources/icon.h"

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so fclose is not reached when fopen
// fails.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// ARGB words to RGBA bytes, row by row.
std::vector<uint8_t> RgbaRows(std::span<const uint32_t> argb) {
    std::vector<uint8_t> rgba;
    rgba.reserve(argb.size() * 4);
    for (uint32_t p : argb) {
        // The casts keep the low eight bits of each shift, and alpha moves from first to last:
        // 0x80FF2010 becomes FF 20 10 80.
        rgba.push_back(uint8_t(p >> 16));
        rgba.push_back(uint8_t(p >> 8));
        rgba.push_back(uint8_t(p));
        rgba.push_back(uint8_t(p >> 24));
    }
    return rgba;
}

bool WritePng(const char* path, std::span<const uint32_t> argb, int size) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null png leaves info null as well, so this one test covers both failed creations and stops
    // before png_jmpbuf is handed a null png.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const std::vector<uint8_t> rgba = RgbaRows(argb);
    png_init_io(png, file.get());
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each row takes size * 4 bytes, so for size 32 row 2 starts at byte 256. The argb span must
    // hold size * size pixels.
    for (int y = 0; y < size; ++y) png_write_row(png, rgba.data() + size_t(y) * size * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nb_icon_png OUT.png\n");
        return 2;
    }
    const auto pixels = resources::IconPixels(resources::kIconMain);
    // WritePng finds its rows from the size alone, so the pixel count is checked first; on a
    // mismatch the output file isn't even opened.
    if (pixels.size() != size_t(resources::kIconSize) * resources::kIconSize ||
        !WritePng(argv[1], pixels, resources::kIconSize)) {
        std::fprintf(stderr, "nb_icon_png: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
