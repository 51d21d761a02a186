// The show's pictures and fonts: fifteen pictures from the archive and three
// fonts, made in one fixed order and deleted in another, each order being
// what the log of a run shows.
#pragma once

#include <array>
#include <memory>

#include "graphics/device.h"
#include "graphics/font.h"
#include "graphics/panel.h"

namespace presentation {

struct AssetSet {
    // Logs "<hr>InitDuzAdar:", then creates every picture and font, each
    // picture fully loaded from `assets` before the next is made. A
    // picture that cannot be made or loaded leaves a gap the show draws
    // around; nothing here stops start-up.
    void Load(graphics::Device* device, resources::AssetSource& assets);
    // Deletes whatever is there, in the teardown's order.
    void Delete();

    std::unique_ptr<graphics::Panel> introLogo1, introLogo2, creditsPicture, panelPicture, bandPicture;
    std::unique_ptr<graphics::Panel> strip1, strip2, slide1, slide2, slide3, cursorImage;
    // Drawn over a panel button while it is held: stop, play, previous, next.
    std::array<std::unique_ptr<graphics::Panel>, 4> buttonPressed;
    std::unique_ptr<graphics::Font> smallFont, titleFont, captionFont;

private:
    std::unique_ptr<graphics::Panel>& PictureField(size_t index);
    std::unique_ptr<graphics::Font>& FontField(size_t index);
};

}  // namespace presentation
