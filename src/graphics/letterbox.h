// Where the 640x480 picture sits in a window of another size: scaled up as
// far as it fits with its aspect kept, centred, black bars elsewhere. The
// presenter and the mouse mapping must agree on it, so both use this.
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/types.h"

namespace graphics {

struct PictureRect {
    int x = 0, y = 0, w = kScreenWidth, h = kScreenHeight;
};

inline PictureRect FitPicture(int outW, int outH) {
    if (outW <= 0 || outH <= 0) return {};
    PictureRect r;
    // Compare the two aspect ratios in integers to keep the result exact.
    if (int64_t(outW) * kScreenHeight <= int64_t(outH) * kScreenWidth) {
        r.w = outW;
        r.h = int(int64_t(outW) * kScreenHeight / kScreenWidth);
    } else {
        r.h = outH;
        r.w = int(int64_t(outH) * kScreenWidth / kScreenHeight);
    }
    r.x = (outW - r.w) / 2;
    r.y = (outH - r.h) / 2;
    return r;
}

// A window position in picture pixels, held to the picture's edges.
inline void WindowToPicture(int wx, int wy, int winW, int winH, int& px, int& py) {
    PictureRect r = FitPicture(winW, winH);
    px = r.w > 0 ? int(int64_t(wx - r.x) * kScreenWidth / r.w) : 0;
    py = r.h > 0 ? int(int64_t(wy - r.y) * kScreenHeight / r.h) : 0;
    px = std::clamp(px, 0, kScreenWidth - 1);
    py = std::clamp(py, 0, kScreenHeight - 1);
}

}  // namespace graphics
