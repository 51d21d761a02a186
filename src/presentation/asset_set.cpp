#include "presentation/asset_set.h"

#include <new>

#include "log/log.h"
#include "presentation/drawing.h"
#include "resources/assets.h"

namespace presentation {

using resources::Picture;

std::unique_ptr<graphics::Panel>& AssetSet::PictureField(size_t index) {
    switch (Picture(index)) {
    case Picture::Slide1: return slide1;
    case Picture::Slide2: return slide2;
    case Picture::Strip1: return strip1;
    case Picture::Strip2: return strip2;
    case Picture::Band: return bandPicture;
    case Picture::Slide3: return slide3;
    case Picture::Credits: return creditsPicture;
    case Picture::IntroLogo1: return introLogo1;
    case Picture::IntroLogo2: return introLogo2;
    case Picture::Panel: return panelPicture;
    case Picture::Cursor: return cursorImage;
    case Picture::StopPressed: return buttonPressed[0];
    case Picture::PlayPressed: return buttonPressed[1];
    case Picture::PreviousPressed: return buttonPressed[2];
    case Picture::NextPressed:
    case Picture::Count: break;
    }
    return buttonPressed[3];
}

std::unique_ptr<graphics::Font>& AssetSet::FontField(size_t index) {
    switch (resources::FontRole(index)) {
    case resources::FontRole::Small: return smallFont;
    case resources::FontRole::Title: return titleFont;
    case resources::FontRole::Caption:
    case resources::FontRole::Count: break;
    }
    return captionFont;
}

void AssetSet::Load(graphics::Device* device, resources::AssetSource& assets) {
    logging::Log("<hr>InitDuzAdar:");
    for (size_t i = 0; i < resources::kPictures.size(); ++i) {
        if (Picture(i) == resources::kFontsBefore) {
            for (size_t f = 0; f < resources::kFonts.size(); ++f) {
                const resources::FontAsset& font = resources::kFonts[f];
                FontField(f).reset(new (std::nothrow) graphics::Font(device, font.face, font.height,
                                                                      font.bold ? 1 : 0, 0, 0));
            }
        }
        const resources::PictureAsset& asset = resources::kPictures[i];
        std::unique_ptr<graphics::Panel>& field = PictureField(i);
        field.reset(new (std::nothrow) graphics::Panel(device, asset.width, asset.height, kOpaqueWhite));
        // Without the object there is nothing to load into; the show draws
        // around the gap.
        if (field) field->SetTextureMem(assets, asset.member, 0);
    }
}

void AssetSet::Delete() {
    creditsPicture.reset();
    introLogo1.reset();
    introLogo2.reset();
    panelPicture.reset();
    slide1.reset();
    slide2.reset();
    slide3.reset();
    strip1.reset();
    strip2.reset();
    bandPicture.reset();
    for (std::unique_ptr<graphics::Panel>& pressed : buttonPressed) pressed.reset();
    smallFont.reset();
    captionFont.reset();
    titleFont.reset();
    cursorImage.reset();
}

}  // namespace presentation
