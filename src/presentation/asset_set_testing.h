// For tests that build a show without an archive: a picture or font of their
// own put in the place of a role.
#pragma once

#include <memory>

#include "presentation/asset_set.h"

namespace presentation {

struct AssetSetTesting {
    static void Put(AssetSet& set, resources::Picture role, std::unique_ptr<graphics::Panel> panel) {
        set.pictures_[size_t(role)] = std::move(panel);
    }
    static void Put(AssetSet& set, resources::FontRole role, std::unique_ptr<graphics::Font> font) {
        set.fonts_[size_t(role)] = std::move(font);
    }
};

}  // namespace presentation
