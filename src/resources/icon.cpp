#include "resources/icon.h"

#include <array>

namespace resources {

namespace {

// Stand-in artwork until the real icon is drawn: a dark tile with a ring in
// the disk's copper tone.
std::array<uint32_t, kIconSize * kIconSize> MakePlaceholder() {
    std::array<uint32_t, kIconSize * kIconSize> pixels{};
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) {
            const int dx = 2 * x + 1 - kIconSize, dy = 2 * y + 1 - kIconSize;
            const int r2 = dx * dx + dy * dy;
            const bool ring = r2 >= 16 * 16 && r2 <= 26 * 26;
            pixels[y * kIconSize + x] = ring ? 0xFFC87533u : 0xFF101820u;
        }
    return pixels;
}

}  // namespace

std::span<const uint32_t> IconPixels(int id) {
    static const std::array<uint32_t, kIconSize * kIconSize> icon135 = MakePlaceholder();
    if (id == kIconMain) return icon135;
    return {};
}

}  // namespace resources
