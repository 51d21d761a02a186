/*
 * Brings up a device for 640x480 drawing. InitD3D picks one of two variants, and each looks up a
 * display format, creates the device with it as back buffer format and then sets render states.
 * The normal variant prefers 32 bits, falls back to 16 and blends by source alpha; the low-quality
 * one takes 16 bits only. Set2DProjection needs the finished device and sets up the coordinates in
 * which panels are placed.
 */
#include "graphics/setup.h"

#include "log/log.h"
#include "graphics/matrix.h"

namespace graphics {
namespace {

using logging::Log;

bool Accepted(Format format, int bits) {
    // R8G8B8 has no fourth byte but still counts as a 32-bit mode here.
    if (bits == 32) return format == Format::R8G8B8 || format == Format::X8R8G8B8;
    if (bits == 16)
        return format == Format::R5G6B5 || format == Format::X1R5G5B5 || format == Format::X4R4G4B4;
    return false;
}

PresentParameters PresentParametersFor(Format format, WindowHandle window) {
    PresentParameters p;
    p.backBufferFormat = format;
    p.deviceWindow = window;
    return p;
}

bool SetCullMode(Device& device, bool culling) {
    // A Panel's strip starts bottom left, top left, bottom right, which runs clockwise on screen,
    // so its quads survive the culling of counter-clockwise faces.
    return device.SetRenderState(RenderState::CullMode, culling ? kCullCcw : kCullNone);
}

bool InitNormal(Direct3D& d3d, WindowHandle window, const DeviceChoices& choices,
                std::unique_ptr<Device>& device) {
    Format format = FindDisplayMode(d3d, 32);
    if (format != Format::Unknown) {
        Log("32bit == %d.", int(format));
    } else {
        format = FindDisplayMode(d3d, 16);
        if (format == Format::Unknown) {
            Log("Init::D3D:bBuffer");
            return false;
        }
        Log("16bit == %d.", int(format));
    }
    // Always the hardware device here; the setup's device choices belong to
    // the low-quality variant only.
    device = d3d.CreateDevice(DeviceType::Hal, window, kCreateSoftwareVertexProcessing,
                              PresentParametersFor(format, window));
    if (!device) {
        Log("Init::D3D:CreateDevice");
        return false;
    }
    if (!SetCullMode(*device, choices.culling)) return false;
    if (!device->SetRenderState(RenderState::ZEnable, 1)) return false;
    if (!device->SetRenderState(RenderState::AlphaBlendEnable, 1)) {
        Log("Init::D3D:AlphaBlend");
        return false;
    }
    // Source alpha 128 gives about half picture and half background, which is how the alpha set by
    // Panel::SetAlpha becomes a fade.
    device->SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
    device->SetRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
    Log("Init::D3D:AlphaBlend");
    device->SetTextureStageState(TextureStageState::MagFilter, kFilterLinear);
    device->SetTextureStageState(TextureStageState::MinFilter, kFilterLinear);
    device->SetTextureStageState(TextureStageState::AlphaArg1, kTextureArgTexture);
    return true;
}

bool InitLowQuality(Direct3D& d3d, WindowHandle window, const DeviceChoices& choices,
                    std::unique_ptr<Device>& device) {
    Format format = FindDisplayMode(d3d, 16);
    if (format == Format::Unknown) {
        Log("Init::D3D:CheckDisplayMode");
        return false;
    }
    Log("16bit == %d.", int(format));
    Log("Init::D3D:Stencil");
    device = d3d.CreateDevice(choices.deviceType, window, choices.vertexProcessing,
                              PresentParametersFor(format, window));
    if (!device) {
        Log("Init::D3D:CreateDevice");
        return false;
    }
    if (!SetCullMode(*device, choices.culling)) return false;
    // The blend factors stay at the device's ONE / ZERO: alpha shows nothing
    // in this variant, pictures are opaque.
    device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    device->SetTextureStageState(TextureStageState::MagFilter, kFilterPoint);
    device->SetTextureStageState(TextureStageState::MinFilter, kFilterPoint);
    device->SetTextureStageState(TextureStageState::AlphaArg1, kTextureArgTexture);
    return true;
}

}  // namespace

Format FindDisplayMode(const Direct3D& d3d, int bits) {
    uint32_t n = d3d.GetAdapterModeCount();
    if (n == 0) return Format::Unknown;
    // The count is read again after each step, so the bound follows a mode list that changes
    // during the search. A mode that cannot be read is skipped, and the first match in adapter
    // order wins.
    for (uint32_t i = 0; i < n; n = d3d.GetAdapterModeCount(), ++i) {
        DisplayMode mode;
        if (!d3d.EnumAdapterModes(i, mode)) continue;
        if (mode.width == uint32_t(kScreenWidth) && mode.height == uint32_t(kScreenHeight) && Accepted(mode.format, bits))
            return mode.format;
    }
    return Format::Unknown;
}

bool InitD3D(Direct3D& d3d, WindowHandle window, const DeviceChoices& choices,
             std::unique_ptr<Device>& device) {
    Log("<hr>InitD3D:");
    return choices.lowQuality ? InitLowQuality(d3d, window, choices, device)
                              : InitNormal(d3d, window, choices, device);
}

// Call this before placing panels, since it replaces the world matrix that Panel::SetPosition
// sets. A 100x50 panel at (0, 0) gets the offset (-270, 215), so its top-left corner lands at
// (-320, 240), which this projection maps to (-1, 1). Panel vertices have z = 1, exactly the far
// plane.
void Set2DProjection(Device& device) {
    device.SetTransform(TransformType::Projection, OrthoLH(float(kScreenWidth), float(kScreenHeight), 0.0f, 1.0f));
    device.SetTransform(TransformType::World, Identity());
    device.SetTransform(TransformType::View, Identity());
    device.SetRenderState(RenderState::ZEnable, 0);
    device.SetRenderState(RenderState::Lighting, 0);
}

}  // namespace graphics
