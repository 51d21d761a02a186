// A real device on SDL's dummy video driver and software renderer, drawn
// into and read back pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/device.h"
#include "graphics/letterbox.h"
#include "graphics/setup.h"

namespace testsupport {

// Sets the headless video driver; call before anything opens the video system.
void UseHeadlessVideo();

// A hidden window of the desktop's size, as the program's full-screen main
// window is, made here so that the drawing layer's tests need nothing of
// the window system's layer above it.
class HiddenWindow {
public:
    HiddenWindow();
    ~HiddenWindow();
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;

    graphics::WindowHandle Handle() const { return window_; }

private:
    graphics::WindowHandle window_ = nullptr;
    bool videoRef_ = false;
};

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override;
    std::unique_ptr<graphics::Device> MakeDevice(graphics::DeviceChoices choices = {});
    // The render target as ARGB, 640 x 480.
    std::vector<uint32_t> Pixels(graphics::Device& device);

    std::unique_ptr<graphics::Direct3D> d3d;
    std::unique_ptr<HiddenWindow> window;
};

// A device made at set-up, with the show's 2D projection, for the tests
// that draw on it and read it back.
class DrawingTest : public HeadlessTest {
protected:
    void SetUp() override;
    std::unique_ptr<graphics::Device> device;
};

inline uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y) * graphics::kScreenWidth + x]; }

// The smallest box (edges inclusive) holding every pixel of a 640 x 480
// picture that differs from `background`; Empty() when none does.
struct Box {
    int left = graphics::kScreenWidth, top = graphics::kScreenHeight, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};
Box LitBox(const std::vector<uint32_t>& pixels, uint32_t background);

}  // namespace testsupport
