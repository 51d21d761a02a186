// A real device on SDL's dummy video driver and software renderer, drawn
// into and read back pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/platform.h"
#include "graphics/device.h"
#include "graphics/setup.h"

namespace testsupport {

// Sets the headless video driver; call before anything opens the video system.
void UseHeadlessVideo();

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override;
    std::unique_ptr<graphics::Device> MakeDevice(graphics::DeviceChoices choices = {});
    // The render target as ARGB, 640 x 480.
    std::vector<uint32_t> Pixels(graphics::Device& device);

    std::unique_ptr<graphics::Direct3D> d3d;
    std::unique_ptr<app::platform::MainWindow> window;
};

inline uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y) * 640 + x]; }

}  // namespace testsupport
