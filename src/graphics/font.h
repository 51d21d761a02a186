// One line of text in a TrueType face at a pixel position and a colour.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/device.h"

namespace graphics {

class Font {
public:
    // `height` is the cell height in pixels; flags are on when non-zero.
    Font(Device* device, const char* face, int height, uint8_t bold, uint8_t italic, uint8_t underline);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Draws `text` as one line from its top-left corner at target pixel (x, y);
    // transforms do not apply; line feeds do not break the line.
    void Draw(const char* text, int32_t x, int32_t y, uint32_t colour);

    bool HasDrawer() const { return drawer_ != nullptr; }
    const TextDrawer* Drawer() const { return drawer_.get(); }

private:
    Device* device_;                        // not owned
    std::unique_ptr<TextDrawer> drawer_;
};

}  // namespace graphics
