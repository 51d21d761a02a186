// Where the file of a face is: fontconfig on the desktop
// (font_lookup_fontconfig.cpp), the face bundled beside the page in the
// browser (font_lookup_web.cpp). One of the two is built.
#pragma once

#include <string>

#include "graphics/device.h"

namespace graphics {

// A weight from here up asks for the bold face.
inline constexpr int kBoldWeight = 600;

struct FontFile {
    std::string path;
    int index = 0;
    bool italicFace = false;
    // The file is a regular face standing in for a bold request (there is
    // no bold face to be had): the rasteriser emboldens it.
    bool emboldenForBold = false;
};

// The face that best stands for the description; false when there is none.
bool FindFontFile(const FontDescription& d, FontFile& file);

}  // namespace graphics
