// The drawing layer the program stands on: an adapter object that enumerates
// the modes it can draw in and makes the device, and the device that draws
// textured quads and text into a 640x480 render target and presents it,
// scaled with its aspect kept, in the main window. It is built on SDL2's
// renderer; nothing outside this layer sees SDL.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "graphics/types.h"

namespace graphics {

class Device;

// Four (or any number of) vertices the caller fills between Lock and the draw.
class VertexBuffer {
public:
    explicit VertexBuffer(size_t vertexCount) : vertices_(vertexCount) {}
    std::span<PanelVertex> Lock() { return vertices_; }
    std::span<const PanelVertex> Vertices() const { return vertices_; }

private:
    std::vector<PanelVertex> vertices_;
};

// A picture decoded into the device's memory. Released by its destructor.
class Texture {
public:
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    int Width() const;
    int Height() const;

private:
    friend class Device;
    struct Impl;
    explicit Texture(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

struct FontDescription {
    int height = 0;           // cell height in pixels (ascent + descent)
    int weight = 400;         // 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
    std::string face;
};

// The file of the installed scalable face that best stands for the
// description's face, weight and slant (a metric-compatible stand-in where
// the face itself is missing), or an empty string when there is none.
std::string FindFontPath(const FontDescription& description);

// Draws single lines of text in one face, straight into the render target.
// Keeps the last rasterised line so that a line drawn every frame costs one
// texture copy.
class TextDrawer {
public:
    ~TextDrawer();
    TextDrawer(const TextDrawer&) = delete;
    TextDrawer& operator=(const TextDrawer&) = delete;

    // With kTextCalcRect, sets rect.right/bottom to enclose the text and draws
    // nothing; otherwise draws from rect's top-left corner. Returns the height.
    int DrawText(const char* text, int count, Rect& rect, uint32_t format, uint32_t colour);

    // Ascent + descent of the face as opened, in pixels.
    int CellHeight() const;
    const std::string& FilePath() const;

private:
    friend class Device;
    struct Impl;
    explicit TextDrawer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class Direct3D {
public:
    // Null when no video system can be opened (no display); `whyNot`, when
    // given, then says why, for the caller's log. `host` says what the
    // platform allows in choosing a renderer.
    static std::unique_ptr<Direct3D> Create(std::string* whyNot = nullptr, HostTraits host = {});
    ~Direct3D();
    Direct3D(const Direct3D&) = delete;
    Direct3D& operator=(const Direct3D&) = delete;

    AdapterIdentifier GetAdapterIdentifier() const;
    Caps GetDeviceCaps(DeviceType type) const;
    uint32_t GetAdapterModeCount() const;
    bool EnumAdapterModes(uint32_t index, DisplayMode& mode) const;
    // Null on failure. `type` Ref or Sw asks for the software renderer.
    std::unique_ptr<Device> CreateDevice(DeviceType type, WindowHandle focusWindow,
                                         uint32_t behaviour, const PresentParameters& params);

    // Lets a test stand in another adapter's list of modes.
    void SetModesForTesting(std::vector<DisplayMode> modes) { modes_ = std::move(modes); }

private:
    explicit Direct3D(HostTraits host);
    HostTraits host_;
    std::vector<DisplayMode> modes_;
};

// Decodes a PNG or JPEG file held in memory, within the same bounds the
// device's pictures have, and stretches it to width x height (each at most
// resources::kMaxPictureSide): ARGB words, rows top to bottom. Empty when the
// data is no readable picture or a size is out of bounds. For pictures that
// leave the screen (the media controls' artwork); needs no device.
std::vector<uint32_t> DecodePicture(std::span<const uint8_t> bytes, int width, int height);

class Device {
public:
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void Clear(uint32_t argb);
    void Present();

    bool SetRenderState(RenderState state, uint32_t value);
    uint32_t GetRenderState(RenderState state) const;
    void SetTextureStageState(TextureStageState state, uint32_t value);
    uint32_t GetTextureStageState(TextureStageState state) const;
    void SetTransform(TransformType type, const Matrix& matrix);
    const Matrix& GetTransform(TransformType type) const;

    std::unique_ptr<VertexBuffer> CreateVertexBuffer(uint32_t lengthBytes, uint32_t vertexFormat);
    // Decodes an image file held in memory (format recognised from the data)
    // and stretches it to width x height. Pixels equal to a non-zero ARGB
    // `colourKey` become transparent black. Null when the data is no readable image.
    std::unique_ptr<Texture> CreateTextureFromFileInMemory(std::span<const uint8_t> bytes,
                                                           int width, int height, uint32_t colourKey = 0);
    // Null when no face can be found or opened.
    std::unique_ptr<TextDrawer> CreateTextDrawer(const FontDescription& description);

    void SetStreamSource(const VertexBuffer* buffer);
    void SetTexture(const Texture* texture);
    // Draws `primitiveCount` triangles of a strip from the stream source.
    void DrawPrimitiveStrip(uint32_t startVertex, uint32_t primitiveCount);

    // What the rest of the program does not need, but tests and tools do.
    Format BackBufferFormat() const;
    std::string RendererName() const;
    uint64_t PresentCount() const;
    // The render target as 640x480 ARGB8888 pixels (alpha forced to 0xFF).
    bool ReadPixels(std::span<uint32_t> argb) const;
    // The window as the next Present would show it (the picture letterboxed
    // at the window's size), as ARGB8888 rows of `width` pixels; the frame
    // is not presented. False when the window cannot be read or a side
    // exceeds kMaxWindowSide.
    static constexpr int kMaxWindowSide = 16384;
    bool ReadWindowPixels(std::vector<uint32_t>& argb, int& width, int& height);
    // Waits until the drawing queued so far is done (for timing).
    void Flush();

private:
    friend class Direct3D;
    friend class TextDrawer;
    struct Impl;
    explicit Device(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace graphics
