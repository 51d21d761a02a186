// Values of the drawing layer that callers outside the platform code see.
// The numbers follow the Direct3D 8 constants the presentation was written
// against, so that the setup choices and the log name the same values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct SDL_Window;

namespace graphics {

// The picture the show draws, in pixels: every frame goes into a target of
// this size, whatever the window's size; the window only scales it.
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

// The main window as the drawing layer knows it (not owned).
using WindowHandle = SDL_Window*;

// What the platform the drawing runs on allows, as the program knows it
// (the drawing layer cannot tell a page from a desktop).
struct HostTraits {
    // Whether OpenGL may be tried at all. Where every window is one canvas
    // it may not: a canvas keeps the first kind of drawing context it was
    // given, and the probe's context would take it from the dialogs.
    bool glProbe = true;
};

enum class Format : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    X4R4G4B4 = 30,
};

enum class DeviceType : uint32_t { Hal = 1, Ref = 2, Sw = 3 };

inline constexpr uint32_t kCreateSoftwareVertexProcessing = 0x20;
inline constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;

// DevCaps bits the setup dialog tests.
inline constexpr uint32_t kDevCapsHwTransformAndLight = 0x10000;
inline constexpr uint32_t kDevCapsHwRasterization = 0x80000;

// The setup choices that shape the device.
struct DeviceChoices {
    bool lowQuality = false;
    bool culling = true;
    DeviceType deviceType = DeviceType::Hal;
    uint32_t vertexProcessing = kCreateSoftwareVertexProcessing;

    bool operator==(const DeviceChoices&) const = default;
};

struct Caps {
    DeviceType deviceType = DeviceType::Hal;
    uint32_t devCaps = 0;
};

struct AdapterIdentifier {
    std::string description;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    Format format = Format::Unknown;
};

struct PresentParameters {
    uint32_t backBufferWidth = kScreenWidth;
    uint32_t backBufferHeight = kScreenHeight;
    Format backBufferFormat = Format::Unknown;
    uint32_t backBufferCount = 2;
    uint32_t swapEffect = 1;              // discard
    WindowHandle deviceWindow = nullptr;
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    uint32_t presentationInterval = 1;    // at the vertical retrace
};

enum class RenderState : uint32_t {
    ZEnable = 7,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    AlphaBlendEnable = 27,
    Lighting = 137,
};

enum Blend : uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
};

enum Cull : uint32_t { kCullNone = 1, kCullCw = 2, kCullCcw = 3 };

enum class TextureStageState : uint32_t {
    AlphaOp = 4,
    AlphaArg1 = 5,
    MagFilter = 16,
    MinFilter = 17,
};

enum TextureFilter : uint32_t { kFilterPoint = 1, kFilterLinear = 2 };
inline constexpr uint32_t kTextureArgTexture = 2;
inline constexpr uint32_t kTextureOpModulate = 4;

enum class TransformType : uint32_t { View = 2, Projection = 3, World = 256 };

// Row-vector 4x4 matrix: a point p becomes p * m.
struct Matrix {
    std::array<float, 16> m{};
    float& at(int row, int col) { return m[row * 4 + col]; }
    float at(int row, int col) const { return m[row * 4 + col]; }
};

// The vertex of a screen quad: position, ARGB diffuse colour, texture coordinates.
struct PanelVertex {
    float x = 0, y = 0, z = 0;
    uint32_t diffuse = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(PanelVertex) == 24, "the vertex record is 24 bytes");

inline constexpr uint32_t kPanelVertexFormat = 322;   // position, diffuse, one texture

// Text formats of the text drawer.
inline constexpr uint32_t kTextSingleLine = 0x20;
inline constexpr uint32_t kTextNoClip = 0x100;
inline constexpr uint32_t kTextCalcRect = 0x400;

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace graphics
