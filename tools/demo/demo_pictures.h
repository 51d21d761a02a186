// The pictures of the demo archive, drawn from code: slides, band, logo
// strips, intro logos, credits, the control panel with its four buttons,
// the pressed button images and the mouse pointer. Each comes out as PNG
// bytes at the size the disk shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct Picture {
    std::string member;            // archive member name
    int width = 0, height = 0;
    std::vector<uint8_t> png;      // empty if encoding failed
};

// Every picture the disk loads, in the order it loads them.
std::vector<Picture> MakePictures();

}  // namespace demo
