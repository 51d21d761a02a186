// The adapter and the device on SDL2's renderer.
//
// Sections:
//   (helpers)   picking a renderer: OpenGL probing, accelerated or software,
//               pixel formats, blend factors, the pixel-edge rule
//   Texture     a decoded picture
//   Direct3D    the adapter: opening video, its modes and capabilities,
//               making a device
//   Device      render states, transforms, the quad draw, Present, read-back
#include "graphics/device.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "graphics/device_internal.h"
#include "graphics/letterbox.h"
#include "graphics/matrix.h"

namespace graphics {
namespace {

bool StartsWith(const char* s, const char* prefix) {
    return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Renderers that rasterise and transform on the graphics card.
bool IsGraphicsApiClass(const char* name) {
    return StartsWith(name, "opengl") || StartsWith(name, "direct3d") || StartsWith(name, "metal");
}

// The name of the OpenGL implementation behind the current video driver, or
// empty when there is none. Needs a (hidden) window for the context.
std::string ProbeGlRenderer() {
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return {};
    std::string name;
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
        using GetString = const unsigned char* (*)(unsigned);
        auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        constexpr unsigned kGlRenderer = 0x1F01;
        const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
        if (text) name = reinterpret_cast<const char*>(text);
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    return name;
}

// Set to 1, lets OpenGL drawn by the processor count as accelerated: for the
// tests that run the accelerated path on Mesa under Xvfb, and for anyone who
// wants that path on such a machine.
constexpr const char* kAllowSoftwareGlVariable = "NIMBRA_ALLOW_SOFTWARE_GL";

bool SoftwareGlAllowed() {
    const char* value = std::getenv(kAllowSoftwareGlVariable);
    return value && std::strcmp(value, "1") == 0;
}

bool IsSoftwareGl(const std::string& renderer) {
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (renderer.find(soft) != std::string::npos) return true;
    return false;
}

// The OpenGL implementation behind the video driver, probed once.
const std::string& GlRendererName() {
    static const std::string renderer = ProbeGlRenderer();
    return renderer;
}

// OpenGL drawn by the processor (Mesa's llvmpipe, softpipe, swrast) is no
// acceleration: it costs several times the CPU of SDL's own software
// renderer. Unless allowed on purpose, it does not count.
bool GlOnGraphicsHardware(const HostTraits& host) {
    if (!host.glProbe) return false;
    if (SoftwareGlAllowed()) return !GlRendererName().empty();
#if defined(__linux__)
    // Without a DRM device node no graphics driver is loaded, so any OpenGL
    // there is drawn by the processor: no need to pay for the probe's
    // context (half a second of Mesa start-up) to learn that.
    static const bool hasDrm = std::filesystem::exists("/dev/dri");
    if (!hasDrm) return false;
#endif
    const std::string& renderer = GlRendererName();
    return !renderer.empty() && !IsSoftwareGl(renderer);
}

// A listed accelerated renderer is only usable when the graphics hardware
// backs it with the current video driver (the dummy and offscreen drivers
// may have none at all).
bool AcceleratedUsable(const SDL_RendererInfo& info, const HostTraits& host) {
    if (!(info.flags & SDL_RENDERER_ACCELERATED)) return false;
    if (StartsWith(info.name, "opengl")) return GlOnGraphicsHardware(host);
    return true;
}

// Index of the first usable accelerated renderer, or -1. SDL's own
// SDL_RENDER_DRIVER, when set, names the only renderer that may be taken
// ("software" then means none is).
int FindAcceleratedDriver(SDL_RendererInfo* found, const HostTraits& host) {
    const char* wanted = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) != 0) continue;
        if (wanted && *wanted && SDL_strcasecmp(wanted, info.name) != 0) continue;
        if (AcceleratedUsable(info, host)) {
            if (found) *found = info;
            return i;
        }
    }
    return -1;
}

int FindSoftwareDriver() {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, "software") == 0)
            return i;
    }
    return -1;
}

bool RendererHasFormat(SDL_Renderer* renderer, Uint32 format) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    for (Uint32 i = 0; i < info.num_texture_formats; ++i)
        if (info.texture_formats[i] == format) return true;
    return false;
}

Uint32 TargetPixelFormat(Format format) {
    switch (format) {
    case Format::R5G6B5: return SDL_PIXELFORMAT_RGB565;
    case Format::X1R5G5B5:
    case Format::A1R5G5B5: return SDL_PIXELFORMAT_RGB555;
    case Format::X4R4G4B4:
    case Format::A4R4G4B4: return SDL_PIXELFORMAT_RGB444;
    default: return SDL_PIXELFORMAT_RGB888;
    }
}

bool Is16Bit(Format format) {
    return format == Format::R5G6B5 || format == Format::X1R5G5B5 || format == Format::X4R4G4B4 ||
           format == Format::A1R5G5B5 || format == Format::A4R4G4B4;
}

SDL_BlendFactor ToSdlFactor(uint32_t blend) {
    switch (blend) {
    case kBlendZero: return SDL_BLENDFACTOR_ZERO;
    case kBlendOne: return SDL_BLENDFACTOR_ONE;
    case kBlendSrcAlpha: return SDL_BLENDFACTOR_SRC_ALPHA;
    case kBlendInvSrcAlpha: return SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    default: return SDL_BLENDFACTOR_ONE;
    }
}

// The target's pixel centres sit at whole coordinates in the device's
// convention: an edge at d covers the pixels from ceil(d) on. Handing SDL that
// whole edge makes every renderer agree on the covered pixels (the software
// one truncates, also below zero). The 1/16 grid first puts sums like
// -320.5 / 320, which float cannot hold exactly, back on the edge they stand for.
float PixelEdge(float d) { return std::ceil(std::round(d * 16.0f) / 16.0f); }

// Clip space runs from -1 to 1 across the target: half its size per unit.
constexpr float kHalfWidth = kScreenWidth / 2.0f;
constexpr float kHalfHeight = kScreenHeight / 2.0f;

RendererPtr CreateRendererFor(SDL_Window* window, DeviceType type, Format format, const HostTraits& host,
                              bool& software) {
    RendererPtr renderer;
    if (type == DeviceType::Hal) {
        int index = FindAcceleratedDriver(nullptr, host);
        if (index >= 0)
            renderer.reset(SDL_CreateRenderer(window, index,
                                              SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC |
                                                  SDL_RENDERER_TARGETTEXTURE));
        // A 16-bit target on a renderer without 16-bit textures would silently
        // be 32-bit; the low-quality look needs the real thing.
        if (renderer && Is16Bit(format) && !RendererHasFormat(renderer.get(), TargetPixelFormat(format)))
            renderer.reset();
    }
    software = !renderer;
    if (!renderer) {
        // Hand the drawn frames straight to the window system: the default
        // would copy them once more through an OpenGL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        int index = FindSoftwareDriver();
        renderer.reset(SDL_CreateRenderer(window, index,
                                          SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE));
    }
    return renderer;
}

}  // namespace

// ---------------------------------------------------------------- Texture

Texture::Texture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Texture::~Texture() = default;
int Texture::Width() const { return impl_->width; }
int Texture::Height() const { return impl_->height; }

// ---------------------------------------------------------------- Direct3D

Direct3D::Direct3D(HostTraits host) : host_(host) {
    // The layer draws into a 640x480 target in one of these formats and shows
    // it on the desktop at any size, so these are the modes it offers.
    modes_ = {
        {uint32_t(kScreenWidth), uint32_t(kScreenHeight), 0, Format::X8R8G8B8},
        {uint32_t(kScreenWidth), uint32_t(kScreenHeight), 0, Format::R5G6B5},
    };
}

// SDL falls back to its offscreen driver when no display can be opened; the
// show would then run where nobody sees it. Those drivers count only when
// asked for by name (as the headless tests do).
static bool OnlyAnInvisibleDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return false;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return !(asked && std::strstr(asked, driver));
}

std::unique_ptr<Direct3D> Direct3D::Create(std::string* whyNot, HostTraits host) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (whyNot) *whyNot = SDL_GetError();
        return nullptr;
    }
    if (OnlyAnInvisibleDriver()) {
        if (whyNot) *whyNot = std::string("no display: only the ") + SDL_GetCurrentVideoDriver() + " video driver";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    return std::unique_ptr<Direct3D>(new Direct3D(host));
}

Direct3D::~Direct3D() {
    IMG_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

AdapterIdentifier Direct3D::GetAdapterIdentifier() const {
    SDL_RendererInfo info;
    const bool accelerated = FindAcceleratedDriver(&info, host_) >= 0;
    std::string renderer = accelerated ? info.name : "software";
    // Which OpenGL draws it, so that a log tells a graphics card from Mesa's
    // processor-drawn one (the name comes from the driver: printable only).
    if (accelerated && StartsWith(info.name, "opengl") && !GlRendererName().empty()) {
        std::string gl;
        for (char c : GlRendererName().substr(0, 120)) gl += (c >= 0x20 && c < 0x7F) ? c : '?';
        renderer += " (" + gl + ")";
    }
    const char* video = SDL_GetCurrentVideoDriver();
    AdapterIdentifier id;
    id.description = renderer + " renderer on " + (video ? video : "no") + " video";
    return id;
}

Caps Direct3D::GetDeviceCaps(DeviceType type) const {
    Caps caps;
    caps.deviceType = type;
    SDL_RendererInfo info;
    if (FindAcceleratedDriver(&info, host_) >= 0) {
        caps.devCaps |= kDevCapsHwRasterization;
        if (IsGraphicsApiClass(info.name)) caps.devCaps |= kDevCapsHwTransformAndLight;
    }
    return caps;
}

uint32_t Direct3D::GetAdapterModeCount() const { return uint32_t(modes_.size()); }

bool Direct3D::EnumAdapterModes(uint32_t index, DisplayMode& mode) const {
    if (index >= modes_.size()) return false;
    mode = modes_[index];
    return true;
}

std::unique_ptr<Device> Direct3D::CreateDevice(DeviceType type, WindowHandle focusWindow,
                                               uint32_t /*behaviour: no vertex stage here*/,
                                               const PresentParameters& params) {
    if (!focusWindow || params.backBufferWidth != uint32_t(kScreenWidth) ||
        params.backBufferHeight != uint32_t(kScreenHeight))
        return nullptr;
    auto impl = std::make_unique<Device::Impl>();
    impl->window = focusWindow;
    impl->format = params.backBufferFormat;
    impl->renderer = CreateRendererFor(focusWindow, type, params.backBufferFormat, host_, impl->software);
    if (!impl->renderer) return nullptr;
    impl->target.reset(SDL_CreateTexture(impl->renderer.get(), TargetPixelFormat(params.backBufferFormat),
                                         SDL_TEXTUREACCESS_TARGET, kScreenWidth, kScreenHeight));
    if (!impl->target) return nullptr;
    // Upscaling to the desktop: nearest on every renderer. The software
    // renderer cannot afford smoothing (every output pixel costs CPU), and
    // the accelerated path must look the same as it.
    SDL_SetTextureScaleMode(impl->target.get(), SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(impl->target.get(), SDL_BLENDMODE_NONE);
    if (SDL_SetRenderTarget(impl->renderer.get(), impl->target.get()) != 0) return nullptr;
    impl->world = impl->view = impl->projection = Identity();
    return std::unique_ptr<Device>(new Device(std::move(impl)));
}

// ---------------------------------------------------------------- Device

Device::Device(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Device::~Device() = default;

SDL_BlendMode Device::Impl::QuadBlendMode() const {
    if (!alphaBlendEnable) return SDL_BLENDMODE_NONE;
    if (srcBlend == kBlendSrcAlpha && destBlend == kBlendInvSrcAlpha) return SDL_BLENDMODE_BLEND;
    if (srcBlend == kBlendSrcAlpha && destBlend == kBlendOne) return SDL_BLENDMODE_ADD;
    if (srcBlend == kBlendOne && destBlend == kBlendZero) return SDL_BLENDMODE_NONE;
    return SDL_ComposeCustomBlendMode(ToSdlFactor(srcBlend), ToSdlFactor(destBlend), SDL_BLENDOPERATION_ADD,
                                      ToSdlFactor(srcBlend), ToSdlFactor(destBlend), SDL_BLENDOPERATION_ADD);
}

void Device::Clear(uint32_t argb) {
    SDL_Color c = ToSdlColor(argb);
    SDL_SetRenderDrawColor(impl_->renderer.get(), c.r, c.g, c.b, c.a);
    SDL_RenderClear(impl_->renderer.get());
}

// Puts the 640x480 picture into the window's back buffer, letterboxed, and
// leaves the window as the render target.
void Device::Impl::ComposeWindowFrame() {
    SDL_Renderer* r = renderer.get();
    SDL_SetRenderTarget(r, nullptr);
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(r, &outW, &outH);
    PictureRect fit = FitPicture(outW, outH);
    // The bars beside the picture; where the picture covers the whole
    // window, the software renderer need not clear what it overwrites.
    if (!software || fit.w != outW || fit.h != outH) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
    }
    SDL_Rect dst{fit.x, fit.y, fit.w, fit.h};
    SDL_RenderCopy(r, target.get(), nullptr, &dst);
}

void Device::Present() {
    impl_->ComposeWindowFrame();
    SDL_RenderPresent(impl_->renderer.get());
    SDL_SetRenderTarget(impl_->renderer.get(), impl_->target.get());
    ++impl_->presentCount;
}

bool Device::SetRenderState(RenderState state, uint32_t value) {
    switch (state) {
    case RenderState::ZEnable: impl_->zEnable = value; break;
    case RenderState::SrcBlend: impl_->srcBlend = value; break;
    case RenderState::DestBlend: impl_->destBlend = value; break;
    case RenderState::CullMode: impl_->cullMode = value; break;
    case RenderState::AlphaBlendEnable: impl_->alphaBlendEnable = value; break;
    case RenderState::Lighting: impl_->lighting = value; break;
    default: return false;
    }
    return true;
}

uint32_t Device::GetRenderState(RenderState state) const {
    switch (state) {
    case RenderState::ZEnable: return impl_->zEnable;
    case RenderState::SrcBlend: return impl_->srcBlend;
    case RenderState::DestBlend: return impl_->destBlend;
    case RenderState::CullMode: return impl_->cullMode;
    case RenderState::AlphaBlendEnable: return impl_->alphaBlendEnable;
    case RenderState::Lighting: return impl_->lighting;
    }
    return 0;
}

void Device::SetTextureStageState(TextureStageState state, uint32_t value) {
    switch (state) {
    case TextureStageState::AlphaOp: impl_->alphaOp = value; break;
    case TextureStageState::AlphaArg1: impl_->alphaArg1 = value; break;
    case TextureStageState::MagFilter: impl_->magFilter = value; break;
    case TextureStageState::MinFilter: impl_->minFilter = value; break;
    }
}

uint32_t Device::GetTextureStageState(TextureStageState state) const {
    switch (state) {
    case TextureStageState::AlphaOp: return impl_->alphaOp;
    case TextureStageState::AlphaArg1: return impl_->alphaArg1;
    case TextureStageState::MagFilter: return impl_->magFilter;
    case TextureStageState::MinFilter: return impl_->minFilter;
    }
    return 0;
}

void Device::SetTransform(TransformType type, const Matrix& matrix) {
    switch (type) {
    case TransformType::World: impl_->world = matrix; break;
    case TransformType::View: impl_->view = matrix; break;
    case TransformType::Projection: impl_->projection = matrix; break;
    }
}

const Matrix& Device::GetTransform(TransformType type) const {
    switch (type) {
    case TransformType::World: return impl_->world;
    case TransformType::View: return impl_->view;
    default: return impl_->projection;
    }
}

std::unique_ptr<VertexBuffer> Device::CreateVertexBuffer(uint32_t lengthBytes, uint32_t vertexFormat) {
    if (vertexFormat != kPanelVertexFormat || lengthBytes == 0 || lengthBytes % sizeof(PanelVertex) != 0)
        return nullptr;
    return std::make_unique<VertexBuffer>(lengthBytes / sizeof(PanelVertex));
}

void Device::SetStreamSource(const VertexBuffer* buffer) { impl_->stream = buffer; }
void Device::SetTexture(const Texture* texture) { impl_->texture = texture; }

void Device::DrawPrimitiveStrip(uint32_t startVertex, uint32_t primitiveCount) {
    const VertexBuffer* stream = impl_->stream;
    if (!stream || startVertex + primitiveCount + 2 > stream->Vertices().size()) return;
    std::span<const PanelVertex> in = stream->Vertices().subspan(startVertex, primitiveCount + 2);

    // Transform to the 640x480 target's pixels.
    const Matrix m = Multiply(Multiply(impl_->world, impl_->view), impl_->projection);
    const bool textured = impl_->texture != nullptr;
    // The vertex alpha counts only when the stage modulates; the default stage
    // takes the alpha from the texture alone.
    const bool vertexAlpha = impl_->alphaOp == kTextureOpModulate || impl_->alphaArg1 != kTextureArgTexture;
    std::array<SDL_Vertex, 64> out{};
    const size_t n = std::min(in.size(), out.size());
    for (size_t i = 0; i < n; ++i) {
        Vec4 p = Transform(in[i].x, in[i].y, in[i].z, m);
        const float w = p.w != 0.0f ? p.w : 1.0f;
        out[i].position.x = PixelEdge((p.x / w + 1.0f) * kHalfWidth);
        out[i].position.y = PixelEdge((1.0f - p.y / w) * kHalfHeight);
        out[i].color = ToSdlColor(in[i].diffuse);
        if (!vertexAlpha) out[i].color.a = 255;
        out[i].tex_coord = SDL_FPoint{in[i].u, in[i].v};
    }

    // Triangles of the strip; every second one is wound the other way round,
    // so that a culled winding means the same for all of them.
    std::array<int, 3 * 62> indices{};
    int count = 0;
    for (uint32_t t = 0; t < primitiveCount && t + 2 < n; ++t) {
        int a = int(t), b = int(t + 1), c = int(t + 2);
        if (t % 2 == 1) std::swap(a, b);
        const SDL_FPoint& pa = out[a].position;
        const SDL_FPoint& pb = out[b].position;
        const SDL_FPoint& pc = out[c].position;
        // Positive: clockwise on the screen (y grows downward).
        float area = (pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y);
        if (impl_->cullMode == kCullCcw && area < 0) continue;
        if (impl_->cullMode == kCullCw && area > 0) continue;
        indices[count++] = a;
        indices[count++] = b;
        indices[count++] = c;
    }
    if (count == 0) return;

    SDL_Renderer* r = impl_->renderer.get();
    SDL_BlendMode blend = impl_->QuadBlendMode();
    // An opaque picture at full strength under source-alpha blending covers
    // what lies beneath exactly: copying it gives the same pixels for a
    // fraction of the work (the full-screen background, every frame).
    if (textured && blend == SDL_BLENDMODE_BLEND && impl_->texture->impl_->opaque &&
        std::all_of(out.begin(), out.begin() + n, [](const SDL_Vertex& v) {
            return v.color.r == 255 && v.color.g == 255 && v.color.b == 255 && v.color.a == 255;
        }))
        blend = SDL_BLENDMODE_NONE;
    SDL_Texture* tex = nullptr;
    if (textured) {
        tex = impl_->texture->impl_->texture.get();
        SDL_SetTextureBlendMode(tex, blend);
        SDL_SetTextureScaleMode(tex, impl_->magFilter == kFilterLinear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    } else {
        SDL_SetRenderDrawBlendMode(r, blend);
    }
    SDL_RenderGeometry(r, tex, out.data(), int(n), indices.data(), count);
}

Format Device::BackBufferFormat() const { return impl_->format; }

std::string Device::RendererName() const {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(impl_->renderer.get(), &info) != 0) return {};
    return info.name;
}

uint64_t Device::PresentCount() const { return impl_->presentCount; }

bool Device::ReadPixels(std::span<uint32_t> argb) const {
    constexpr size_t kPixels = size_t(kScreenWidth) * kScreenHeight;
    if (argb.size() < kPixels) return false;
    SDL_Rect all{0, 0, kScreenWidth, kScreenHeight};
    if (SDL_RenderReadPixels(impl_->renderer.get(), &all, SDL_PIXELFORMAT_ARGB8888, argb.data(),
                             kScreenWidth * int(sizeof(uint32_t))) != 0)
        return false;
    for (uint32_t& p : argb.first(kPixels)) p |= 0xFF000000u;
    return true;
}

bool Device::ReadWindowPixels(std::vector<uint32_t>& argb, int& width, int& height) {
    SDL_Renderer* r = impl_->renderer.get();
    impl_->ComposeWindowFrame();
    bool ok = SDL_GetRendererOutputSize(r, &width, &height) == 0 && width > 0 && height > 0 &&
              width <= kMaxWindowSide && height <= kMaxWindowSide;
    if (ok) {
        argb.assign(size_t(width) * size_t(height), 0);
        ok = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) == 0;
        for (uint32_t& p : argb) p |= 0xFF000000u;
    }
    SDL_SetRenderTarget(r, impl_->target.get());
    return ok;
}

void Device::Flush() {
    SDL_RenderFlush(impl_->renderer.get());
}

}  // namespace graphics
