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

struct Member {
    std::string name;
    std::vector<uint8_t> bytes;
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
