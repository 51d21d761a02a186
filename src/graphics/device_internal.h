// Shared between the files of the SDL drawing layer only.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "graphics/device.h"

namespace graphics {

struct SdlTextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
struct SdlRendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct SdlSurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using TexturePtr = std::unique_ptr<SDL_Texture, SdlTextureDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlRendererDeleter>;
using SurfacePtr = std::unique_ptr<SDL_Surface, SdlSurfaceDeleter>;

struct Texture::Impl {
    TexturePtr texture;
    int width = 0;
    int height = 0;
    bool opaque = false;   // every texel has alpha 255
};

struct Device::Impl {
    // Declared first so that it is destroyed last.
    RendererPtr renderer;
    TexturePtr target;
    SDL_Window* window = nullptr;
    Format format = Format::Unknown;
    bool software = false;

    // Render states, at the values a fresh device starts with.
    uint32_t zEnable = 1;
    uint32_t srcBlend = kBlendOne;
    uint32_t destBlend = kBlendZero;
    uint32_t cullMode = kCullCcw;
    uint32_t alphaBlendEnable = 0;
    uint32_t lighting = 1;
    uint32_t alphaOp = 2;                      // select argument 1
    uint32_t alphaArg1 = kTextureArgTexture;
    uint32_t magFilter = kFilterPoint;
    uint32_t minFilter = kFilterPoint;
    Matrix world, view, projection;

    const VertexBuffer* stream = nullptr;
    const Texture* texture = nullptr;
    uint64_t presentCount = 0;

    SDL_BlendMode QuadBlendMode() const;
    void ComposeWindowFrame();
};

// ARGB colour as SDL's separate bytes.
inline SDL_Color ToSdlColor(uint32_t argb) {
    return SDL_Color{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}

}  // namespace graphics
