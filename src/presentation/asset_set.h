// The show's pictures and fonts: fifteen pictures from the archive and three
// fonts, made in one fixed order and deleted in another, each order being
// what the log of a run shows. Each is found by its role in the asset list
// (resources::Picture, resources::FontRole).
#pragma once

#include <array>
#include <memory>

#include "graphics/device.h"
#include "graphics/font.h"
#include "graphics/panel.h"
#include "resources/asset_source.h"
#include "resources/assets.h"

namespace presentation {

class AssetSet {
public:
    // Logs "<hr>InitDuzAdar:", then creates every picture and font, each
    // picture fully loaded from `assets` before the next is made. A
    // picture that cannot be made or loaded leaves a gap the show draws
    // around; nothing here stops start-up.
    void Load(graphics::Device* device, resources::AssetSource& assets);
    // Deletes whatever is there, in the teardown's order.
    void Delete();

    // The picture or font of a role; null when it was never made.
    graphics::Panel* Picture(resources::Picture role) const { return pictures_[size_t(role)].get(); }
    graphics::Font* Font(resources::FontRole role) const { return fonts_[size_t(role)].get(); }
    // The pressed picture of a panel button: stop, play, previous, next.
    graphics::Panel* Pressed(size_t button) const;

private:
    // Tests that build a show without an archive put their own pictures in
    // (asset_set_testing.h).
    friend struct AssetSetTesting;

    std::array<std::unique_ptr<graphics::Panel>, size_t(resources::Picture::Count)> pictures_;
    std::array<std::unique_ptr<graphics::Font>, size_t(resources::FontRole::Count)> fonts_;
};

}  // namespace presentation
