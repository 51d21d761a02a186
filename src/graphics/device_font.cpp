// Text: a TrueType face found by the font lookup (font_lookup.h),
// rasterised by SDL_ttf.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/device.h"
#include "graphics/device_internal.h"
#include "graphics/font_lookup.h"
#include "log/stage.h"

namespace graphics {
namespace {

// Ascent + descent, or the rasterised line's height where rounding makes that
// one taller: the glyphs must stay inside the cell.
int CellHeightOf(TTF_Font* font) {
    return std::max(TTF_FontAscent(font) - TTF_FontDescent(font), TTF_FontHeight(font));
}

// The requested height is the cell height (ascent + descent), the way a
// Direct3D-style font description reads a positive height, not the em size:
// the show's layout was measured in cells. The em size is chosen by
// resolution steps of 1/72 em: the largest whose cell fits.
bool SizeToCellHeight(TTF_Font* font, int height) {
    for (unsigned dpi = 72; dpi >= 24; --dpi) {
        if (TTF_SetFontSizeDPI(font, height, dpi, dpi) != 0) return false;
        if (CellHeightOf(font) <= height) return true;
    }
    return true;
}

}  // namespace

std::string FindFontPath(const FontDescription& description) {
    FontFile file;
    return FindFontFile(description, file) ? file.path : std::string();
}

struct TextDrawer::Impl {
    ~Impl() {
        cached.reset();
        if (font) TTF_CloseFont(font);
        TTF_Quit();
    }
    SDL_Renderer* renderer = nullptr;
    TTF_Font* font = nullptr;
    std::string path;
    // The last line rasterised, in white; colour and alpha are applied when it
    // is copied, so only a new text needs new glyphs.
    std::string cachedText;
    TexturePtr cached;
    int cachedW = 0, cachedH = 0;
    // Likewise the last line measured.
    std::string measuredText;
    int measuredW = 0;

    bool Rasterise(const std::string& text);
    void Measure(const std::string& text, int& w, int& h);
};

TextDrawer::TextDrawer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextDrawer::~TextDrawer() = default;

std::unique_ptr<TextDrawer> Device::CreateTextDrawer(const FontDescription& d) {
    if (d.height <= 0) return nullptr;
    const logging::StageScope stage(logging::Stage::FontLoad);
    FontFile file;
    if (!FindFontFile(d, file)) return nullptr;
    if (TTF_Init() != 0) return nullptr;
    auto impl = std::make_unique<TextDrawer::Impl>();   // from here on owns the TTF_Init
    impl->renderer = impl_->renderer.get();
    impl->path = file.path;
    impl->font = TTF_OpenFontIndexDPI(file.path.c_str(), d.height, file.index, 72, 72);
    if (!impl->font || !SizeToCellHeight(impl->font, d.height)) return nullptr;
    int style = TTF_STYLE_NORMAL;
    if (d.italic && !file.italicFace) style |= TTF_STYLE_ITALIC;
    if (d.weight >= kBoldWeight && file.emboldenForBold) style |= TTF_STYLE_BOLD;
    if (d.underline) style |= TTF_STYLE_UNDERLINE;
    TTF_SetFontStyle(impl->font, style);
    TTF_SetFontHinting(impl->font, TTF_HINTING_NORMAL);
    return std::unique_ptr<TextDrawer>(new TextDrawer(std::move(impl)));
}

void TextDrawer::Impl::Measure(const std::string& text, int& w, int& h) {
    h = CellHeightOf(font);
    if (text != measuredText) {
        measuredW = 0;
        if (!text.empty()) TTF_SizeText(font, text.c_str(), &measuredW, nullptr);
        measuredText = text;
    }
    w = measuredW;
}

bool TextDrawer::Impl::Rasterise(const std::string& text) {
    if (cached && text == cachedText) return true;
    cached.reset();
    cachedText.clear();
    if (text.empty()) return false;
    SurfacePtr surface(TTF_RenderText_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255}));
    if (!surface) return false;
    cached.reset(SDL_CreateTextureFromSurface(renderer, surface.get()));
    if (!cached) return false;
    SDL_SetTextureBlendMode(cached.get(), SDL_BLENDMODE_BLEND);
    cachedW = surface->w;
    cachedH = surface->h;
    cachedText = text;
    return true;
}


int TextDrawer::DrawText(const char* text, int count, Rect& rect, uint32_t format, uint32_t colour) {
    if (!text) return 0;
    std::string line = count < 0 ? std::string(text) : std::string(text, strnlen(text, size_t(count)));
    if (format & kTextCalcRect) {
        int w = 0, h = 0;
        impl_->Measure(line, w, h);
        rect.right = rect.left + w;
        rect.bottom = rect.top + h;
        return h;
    }
    if (!impl_->Rasterise(line)) return 0;
    SDL_Color c = ToSdlColor(colour);
    SDL_SetTextureColorMod(impl_->cached.get(), c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(impl_->cached.get(), c.a);
    // Text is placed in target pixels: no transform applies to it.
    SDL_Rect dst{rect.left, rect.top, impl_->cachedW, impl_->cachedH};
    SDL_RenderCopy(impl_->renderer, impl_->cached.get(), nullptr, &dst);
    return impl_->cachedH;
}

int TextDrawer::CellHeight() const { return CellHeightOf(impl_->font); }
const std::string& TextDrawer::FilePath() const { return impl_->path; }

}  // namespace graphics
