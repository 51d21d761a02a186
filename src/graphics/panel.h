// A screen quad: a rectangle of fixed pixel size, textured with one picture
// from the asset archive, faded by one alpha value and placed by its top-left
// screen pixel. Every picture of the presentation is one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "graphics/device.h"
#include "resources/asset_source.h"

namespace graphics {

class Panel {
public:
    // Never fails as a whole: without a device or vertex buffer the Panel
    // exists and draws nothing.
    Panel(Device* device, int32_t width, int32_t height, uint32_t colour);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    bool CreateVB();
    bool FillVertices();
    // Alpha above 255 (unsigned) counts as 255; only the alpha byte changes.
    bool SetAlpha(uint32_t alpha);
    // Loads the member `memberName` of the disk's assets as the texture.
    bool SetTextureMem(resources::AssetSource& assets, const char* memberName, uint32_t colourKey);
    void Draw();
    // Top-left corner at screen pixel (x, y), y counted downward.
    void SetPosition(int32_t x, int32_t y);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool HasTexture() const { return texture_ != nullptr; }
    bool HasVertexBuffer() const { return vertexBuffer_ != nullptr; }
    // The four vertices as they stand (empty without a vertex buffer).
    std::span<const PanelVertex> Vertices() const;

private:
    Device* device_;                               // not owned
    std::unique_ptr<VertexBuffer> vertexBuffer_;
    int32_t width_;
    int32_t height_;
    uint32_t colour_;
    std::unique_ptr<Texture> texture_;
};

}  // namespace graphics
