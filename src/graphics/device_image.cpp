// Pictures: PNG and JPEG files decoded from memory (the format recognised
// from the data) into textures of a given size.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <vector>

#include "graphics/device.h"
#include "graphics/device_internal.h"
#include "graphics/picture_header.h"
#include "log/stage.h"
#include "resources/assets.h"

namespace graphics {
namespace {

// Only a PNG or JPEG whose header gives a size within the bound is handed to
// the image library, and only to that format's decoder: the library sizes its
// buffers by the header alone, and would try others (some with no signature
// to check, some with sizes of their own) on anything else.
SurfacePtr DecodeImage(std::span<const uint8_t> bytes) {
    const PictureHeader header = ReadPictureHeader(bytes);
    if (!MayDecode(header, resources::kMaxPictureSide)) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!rw) return nullptr;
    SurfacePtr image(IMG_LoadTyped_RW(rw, 1, header.format == PictureFormat::Png ? "PNG" : "JPG"));
    if (!image) return nullptr;
    return SurfacePtr(SDL_ConvertSurfaceFormat(image.get(), SDL_PIXELFORMAT_ARGB8888, 0));
}

// Stretches the picture once at load time, so that every frame draws it
// texel for pixel.
SurfacePtr StretchTo(SurfacePtr image, int width, int height) {
    if (image->w == width && image->h == height) return image;
    SurfacePtr sized(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!sized) return nullptr;
    if (SDL_SoftStretchLinear(image.get(), nullptr, sized.get(), nullptr) != 0) {
        SDL_SetSurfaceBlendMode(image.get(), SDL_BLENDMODE_NONE);
        if (SDL_BlitScaled(image.get(), nullptr, sized.get(), nullptr) != 0) return nullptr;
    }
    return sized;
}

void ApplyColourKey(SDL_Surface* image, uint32_t colourKey) {
    if (colourKey == 0 || SDL_LockSurface(image) != 0) return;
    for (int y = 0; y < image->h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->pixels) + y * image->pitch);
        for (int x = 0; x < image->w; ++x)
            if (row[x] == colourKey) row[x] = 0;
    }
    SDL_UnlockSurface(image);
}

// Whether every pixel of an ARGB8888 picture is fully opaque.
bool IsOpaque(SDL_Surface* image) {
    if (SDL_LockSurface(image) != 0) return false;
    bool opaque = true;
    for (int y = 0; y < image->h && opaque; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->pixels) + y * image->pitch);
        for (int x = 0; x < image->w; ++x)
            if ((row[x] >> 24) != 0xFF) {
                opaque = false;
                break;
            }
    }
    SDL_UnlockSurface(image);
    return opaque;
}

}  // namespace

std::vector<uint32_t> DecodePicture(std::span<const uint8_t> bytes, int width, int height) {
    if (bytes.empty() || width <= 0 || height <= 0 || uint32_t(width) > resources::kMaxPictureSide ||
        uint32_t(height) > resources::kMaxPictureSide || bytes.size() > size_t(INT32_MAX))
        return {};
    SurfacePtr image = DecodeImage(bytes);
    if (!image) return {};
    image = StretchTo(std::move(image), width, height);
    if (!image || SDL_LockSurface(image.get()) != 0) return {};
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->pixels) + y * image->pitch);
        std::copy_n(row, width, pixels.begin() + ptrdiff_t(y) * width);
    }
    SDL_UnlockSurface(image.get());
    return pixels;
}

std::unique_ptr<Texture> Device::CreateTextureFromFileInMemory(std::span<const uint8_t> bytes, int width,
                                                               int height, uint32_t colourKey) {
    if (bytes.empty() || width <= 0 || height <= 0 || bytes.size() > size_t(INT32_MAX)) return nullptr;
    SurfacePtr image;
    {
        const logging::StageScope stage(logging::Stage::PictureDecode);
        image = DecodeImage(bytes);
        if (!image) return nullptr;
        ApplyColourKey(image.get(), colourKey);
        image = StretchTo(std::move(image), width, height);
        if (!image) return nullptr;
    }
    auto impl = std::make_unique<Texture::Impl>();
    {
        const logging::StageScope stage(logging::Stage::TextureUpload);
        impl->texture.reset(SDL_CreateTextureFromSurface(impl_->renderer.get(), image.get()));
    }
    if (!impl->texture) return nullptr;
    impl->width = width;
    impl->height = height;
    impl->opaque = IsOpaque(image.get());
    return std::unique_ptr<Texture>(new Texture(std::move(impl)));
}

}  // namespace graphics
