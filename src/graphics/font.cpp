/*
 * Draws single lines of text through a TextDrawer that the constructor obtains from the device and
 * keeps until destruction; without one, drawing does nothing.
 */
#include "graphics/font.h"

#include "log/log.h"

namespace graphics {

using logging::Log;

Font::Font(Device* device, const char* face, int height, uint8_t bold, uint8_t italic, uint8_t underline)
    : device_(device) {
    FontDescription d;
    d.height = height;
    // 700 lies above kBoldWeight (600), the threshold from which the font lookup asks for a bold
    // face; 400 lies below it.
    d.weight = bold ? 700 : 400;
    d.italic = italic != 0;
    d.underline = underline != 0;
    d.face = face ? face : "";
    // A failure leaves the drawer null: the Font then draws nothing.
    if (device_) drawer_ = device_->CreateTextDrawer(d);
    Log("Font::Create");
}

Font::~Font() {
    drawer_.reset();
    Log("Font::Destroy");
}

void Font::Draw(const char* text, int32_t x, int32_t y, uint32_t colour) {
    if (!drawer_ || !text) return;
    Rect rect{x, y, 0, 0};
    drawer_->DrawText(text, -1, rect, kTextCalcRect, 0);
    drawer_->DrawText(text, -1, rect, kTextSingleLine | kTextNoClip, colour);
}

}  // namespace graphics
