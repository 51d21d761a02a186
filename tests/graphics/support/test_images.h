// Test material made on the spot: image files in memory and small archives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// ARGB pixels, rows top to bottom.
std::vector<uint8_t> EncodePng(int width, int height, std::span<const uint32_t> argb);
// The RGB of the pixels, quality 100.
std::vector<uint8_t> EncodeJpeg(int width, int height, std::span<const uint32_t> argb);

// A PNG of width x height black greyscale pixels, written row by row so
// that a picture far too large to hold (30000x30000: 900 MB of pixels) takes
// only its compressed size, about a thousandth of that.
std::vector<uint8_t> EncodeBlankPng(uint32_t width, uint32_t height);
// The signature and a header claiming width x height, then a few bytes of
// image data and the end: far too little for any such picture.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height);

struct Member {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t claimedSize = 0;   // nonzero: the unpacked size the header gives instead of the real one
};
// A RAR 2.x archive with every member stored (no compression, no cipher).
std::vector<uint8_t> MakeStoredArchive(const std::vector<Member>& members);
void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// A fresh temporary folder made the current one for the object's lifetime.
class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
    const std::filesystem::path& Path() const { return dir_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

}  // namespace testsupport
