// Device set-up: finding a 640x480 mode, creating the device with the render
// states the 2D drawing relies on, and the per-frame 2D projection.
#pragma once

#include <memory>

#include "graphics/device.h"
#include "graphics/types.h"

namespace graphics {

// `bits` 32 or 16: the format of the first 640x480 mode with an accepted
// format of that depth (formats with alpha never), or Format::Unknown.
Format FindDisplayMode(const Direct3D& d3d, int bits);

// Creates `device` (left null on failure) and sets its states; logs as it goes.
bool InitD3D(Direct3D& d3d, WindowHandle window, const DeviceChoices& choices,
             std::unique_ptr<Device>& device);

// Orthographic 640x480 projection centred on the origin, y up; identity world
// and view; no depth test, no lighting.
void Set2DProjection(Device& device);

}  // namespace graphics
