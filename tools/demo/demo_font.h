// A 5x7 bitmap font for the titles drawn into the demo archive's pictures.
// Upper case letters, digits and common punctuation; lower case letters are
// drawn as upper case and unknown characters as blanks.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace demo {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6;   // one blank column between letters

// Row 0 is the top; bit 4 of a row is its leftmost pixel.
using Glyph = std::array<uint8_t, kGlyphHeight>;

const Glyph& GlyphFor(char c);

// Whether the pixel (column, row) of the glyph is set; false outside it.
bool GlyphPixel(const Glyph& g, int column, int row);

// Width in font pixels of a line of text (no trailing blank column).
int TextColumns(std::string_view text);

}  // namespace demo
