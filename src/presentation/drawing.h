// Drawing helpers shared by the show's phases (private to the show).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "graphics/font.h"
#include "graphics/panel.h"

namespace presentation {

inline constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
inline constexpr uint32_t kOpaqueBlack = 0xFF000000;

// A float position or level as the integer the drawing takes: truncated
// toward zero. Values beyond the int32 range (never met in practice) are
// held at its ends instead of being undefined.
template <class Real>
int32_t Truncate(Real v) {
    if (std::isnan(v)) return 0;
    if (v >= Real(2147483647.0)) return std::numeric_limits<int32_t>::max();
    if (v <= Real(-2147483648.0)) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// An alpha for Panel::SetAlpha: the truncated value passed through as
// unsigned, so that a negative one counts as large and is held at 255.
template <class Real>
uint32_t AlphaOf(Real v) { return uint32_t(Truncate(v)); }

// Each of these skips a picture or font that is missing (one that could not
// be made): the show draws around the gap.
inline void DrawFaded(graphics::Panel* picture, uint32_t alpha) {
    if (!picture) return;
    picture->SetAlpha(alpha);
    picture->Draw();
}

inline void DrawAt(graphics::Panel* picture, int32_t x, int32_t y) {
    if (!picture) return;
    picture->SetPosition(x, y);
    picture->Draw();
}

inline void DrawText(graphics::Font* font, const char* text, int32_t x, int32_t y, uint32_t colour) {
    if (font) font->Draw(text, x, y, colour);
}

}  // namespace presentation
