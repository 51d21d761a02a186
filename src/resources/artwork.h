// The disk's artwork for the media controls (MPRIS's mpris:artUrl on the
// desktop, the Media Session's artwork list in the browser): one square
// picture, drawn here once for both, from a picture of the disk's own laid
// on the disk's colours, in the sizes desktops and browsers ask for, as PNG
// files.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "resources/assets.h"

namespace resources {

// From a notification's icon (96) to a lock screen's or a media hub's cover
// (512): browsers pick the entry nearest the size they show, so a few steps
// between those ends serve every place without scaling much.
inline constexpr std::array<int, 5> kArtworkSides = {96, 128, 192, 256, 512};
// No artwork is drawn larger: 512 a side is 1 MiB of pixels and a PNG of a
// few hundred kilobytes at most.
inline constexpr int kMaxArtworkSide = 512;
// The picture the artwork shows: the disk's own title logo, the second
// picture of the intro, shown 4:3 across the square's full width.
inline constexpr Picture kArtworkPicture = Picture::IntroLogo2;
// The square behind it: the player screen's night blue, from the panel's
// top to its foot, so the bars above and below the logo look like the disk.
inline constexpr uint32_t kArtworkTopColour = 0xFF0A1025;
inline constexpr uint32_t kArtworkBottomColour = 0xFF020309;

struct ArtworkImage {
    int side = 0;                 // width and height, pixels
    std::vector<uint8_t> png;     // the PNG file
};

// A square of `side` pixels: the picture (`argb`: width x height ARGB words,
// straight alpha, rows top to bottom) scaled to the square's width with its
// shape kept (to its height when it is taller than wide), centred, over the
// background from top to bottom colour. Each pixel is the area average of
// the picture under it, so a 640-wide logo keeps its lines at 96. Empty when
// the picture does not match its size, a side of it is beyond
// kMaxPictureSide, or `side` is outside 1..kMaxArtworkSide.
std::vector<uint32_t> DrawArtwork(std::span<const uint32_t> argb, int width, int height, int side);

// An opaque RGB PNG of `argb` (width x height ARGB words; alpha is dropped);
// empty when the pixels do not match the size, a side is outside
// 1..kMaxArtworkSide, or libpng fails.
std::vector<uint8_t> EncodeArtworkPng(std::span<const uint32_t> argb, int width, int height);

// The artwork in every size of kArtworkSides, smallest first; empty when the
// picture is refused (see DrawArtwork) or a PNG could not be made.
std::vector<ArtworkImage> MakeArtwork(std::span<const uint32_t> argb, int width, int height);

}  // namespace resources
