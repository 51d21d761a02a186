/*
 * Sets up the show's state and passes the asset calls on to AssetSet.
 */
#include "presentation/show.h"

#include "resources/assets.h"

namespace presentation {

Show::Show() {
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const resources::ButtonAsset& b = resources::kButtons[i];
        buttons_[i].left = b.left;
        buttons_[i].top = b.top;
        buttons_[i].right = b.right;
        buttons_[i].bottom = b.bottom;
    }
}

// Without this call the members' own destructors would delete the fonts before any picture.
Show::~Show() { DeleteAssets(); }

bool Show::InitDuzAdar(graphics::Device* device, resources::AssetSource& assets) {
    assets_.Load(device, assets);
    return true;
}

void Show::DeleteAssets() { assets_.Delete(); }

void Show::SetPhase(Phase phase, float outroStartMs) {
    phase_ = phase;
    // Other phases ignore the time; outroStartVolume_ is left as it was.
    if (phase == Phase::Outro) outroStartMs_ = outroStartMs;
}

}  // namespace presentation
