// The program's bitmap resources.
#pragma once

#include <cstdint>
#include <span>

namespace resources {

inline constexpr int kBitmapLauncher = 138;   // the launcher strip's banner
inline constexpr int kLauncherBitmapWidth = 181;
inline constexpr int kLauncherBitmapHeight = 28;

struct Bitmap {
    int width = 0;
    int height = 0;
    std::span<const uint32_t> pixels;   // ARGB, opaque, rows top to bottom
};

// Bitmap `id`; without pixels for an unknown id.
Bitmap BitmapPixels(int id);

}  // namespace resources
