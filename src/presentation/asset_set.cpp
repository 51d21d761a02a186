/*
 * Creates the show's pictures and fonts from the resource tables and keeps each in a slot indexed
 * by its role. Load walks the pictures in table order and makes all the fonts just before the
 * picture kFontsBefore. Delete names its roles one by one, so a role left out of its lists stays
 * alive until the next Load or the set's own destruction.
 */
#include "presentation/asset_set.h"

#include <new>

#include "log/log.h"
#include "presentation/drawing.h"

namespace presentation {

using resources::FontRole;
using Role = resources::Picture;

namespace {

// The pressed pictures follow one another in the asset list in the buttons'
// order.
static_assert(size_t(Role::PlayPressed) == size_t(Role::StopPressed) + 1 &&
              size_t(Role::PreviousPressed) == size_t(Role::StopPressed) + 2 &&
              size_t(Role::NextPressed) == size_t(Role::StopPressed) + 3);
constexpr size_t kButtons = 4;

}  // namespace

// Counts on from StopPressed, so button 2 gives PreviousPressed; from 4 up the result is null,
// which DrawAt skips.
graphics::Panel* AssetSet::Pressed(size_t button) const {
    return button < kButtons ? Picture(Role(size_t(Role::StopPressed) + button)) : nullptr;
}

void AssetSet::Load(graphics::Device* device, resources::AssetSource& assets) {
    logging::Log("<hr>InitDuzAdar:");
    for (size_t i = 0; i < resources::kPictures.size(); ++i) {
        if (Role(i) == resources::kFontsBefore) {
            for (size_t f = 0; f < resources::kFonts.size(); ++f) {
                const resources::FontAsset& font = resources::kFonts[f];
                // With nothrow a failed allocation gives null rather than an exception, and
                // DrawText skips the empty slot.
                fonts_[f].reset(new (std::nothrow) graphics::Font(device, font.face, font.height, font.bold ? 1 : 0, 0, 0));
            }
        }
        const resources::PictureAsset& asset = resources::kPictures[i];
        std::unique_ptr<graphics::Panel>& picture = pictures_[i];
        picture.reset(new (std::nothrow) graphics::Panel(device, asset.width, asset.height, kOpaqueWhite));
        // Without the object there is nothing to load into; the show draws
        // around the gap.
        if (picture) picture->SetTextureMem(assets, asset.member, 0);
    }
}

// Resetting an empty slot does nothing, so a second call, such as the one from ~Show, is harmless.
void AssetSet::Delete() {
    // The teardown's order, which its log lines show.
    for (Role role : {Role::Credits, Role::IntroLogo1, Role::IntroLogo2, Role::Panel, Role::Slide1,
                         Role::Slide2, Role::Slide3, Role::Strip1, Role::Strip2, Role::Band,
                         Role::StopPressed, Role::PlayPressed, Role::PreviousPressed, Role::NextPressed})
        pictures_[size_t(role)].reset();
    for (FontRole role : {FontRole::Small, FontRole::Caption, FontRole::Title}) fonts_[size_t(role)].reset();
    pictures_[size_t(Role::Cursor)].reset();
}

}  // namespace presentation
