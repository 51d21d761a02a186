// A picture file's size, read from its header before anything is decoded, so
// that a file of a few bytes claiming a huge picture is refused before the
// image library allocates for it. The disk's pictures are PNG or JPEG files;
// nothing else is decoded.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace graphics {

enum class PictureFormat { Unknown, Png, Jpeg };

struct PictureHeader {
    PictureFormat format = PictureFormat::Unknown;
    uint32_t width = 0, height = 0;   // 0 when the header could not be read
};

// The format recognised from the data and the size its header gives.
PictureHeader ReadPictureHeader(std::span<const uint8_t> bytes);

// Whether the header claims more than `maxSide` pixels on either side: too
// large to decode, whatever the rest of the file holds. Both sides within the
// bound keep the whole picture within maxSide squared pixels as well.
bool IsOversized(const PictureHeader& header, uint32_t maxSide);

// Whether the picture may be handed to a decoder: a PNG or JPEG whose header
// gives a size of at least 1x1 and is not oversized.
bool MayDecode(const PictureHeader& header, uint32_t maxSide);

// The header as the log names it: "PNG picture of 30000x30000 pixels".
std::string Describe(const PictureHeader& header);

}  // namespace graphics
