/*
 * Gives tests a real graphics device with no visible display, to draw on and read back.
 * HeadlessTest::SetUp chooses the drivers first, then makes the Direct3D object and a hidden
 * window; MakeDevice joins the two into a device, which DrawingTest does at set-up. Pixels copies
 * the drawn result out, and LitBox finds which part of it was touched.
 */
#include "headless.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "log_capture.h"

namespace testsupport {

void UseHeadlessVideo() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
}

HiddenWindow::HiddenWindow() {
    // SDL counts the starts of its video system, so videoRef_ records that this object owes one
    // quit; after a failure here the destructor undoes nothing.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    videoRef_ = true;
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
        desktop.w = graphics::kScreenWidth;
        desktop.h = graphics::kScreenHeight;
    }
    window_ = SDL_CreateWindow("graphics test", 0, 0, desktop.w, desktop.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_FULLSCREEN_DESKTOP);
}

HiddenWindow::~HiddenWindow() {
    if (window_) SDL_DestroyWindow(window_);
    if (videoRef_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void HeadlessTest::SetUp() {
    UseHeadlessVideo();
    std::string whyNot;
    d3d = graphics::Direct3D::Create(&whyNot);
    ASSERT_TRUE(d3d) << whyNot;
    window = std::make_unique<HiddenWindow>();
    ASSERT_TRUE(window->Handle()) << SDL_GetError();
}

std::unique_ptr<graphics::Device> HeadlessTest::MakeDevice(graphics::DeviceChoices choices) {
    std::unique_ptr<graphics::Device> device;
    testing_support::LogCapture quiet;   // keeps the set-up log out of the test output
    bool ok = graphics::InitD3D(*d3d, window->Handle(), choices, device);
    quiet.Stop();
    EXPECT_TRUE(ok);
    return device;
}

void DrawingTest::SetUp() {
    HeadlessTest::SetUp();
    // A failed ASSERT only leaves the base SetUp, so without this check MakeDevice would go on
    // with a null d3d or window.
    if (HasFatalFailure()) return;
    device = MakeDevice();
    ASSERT_TRUE(device);
    graphics::Set2DProjection(*device);
}

Box LitBox(const std::vector<uint32_t>& pixels, uint32_t background) {
    // The box starts inside out, so the first differing pixel sets all four edges: one at (5, 7)
    // gives 5, 7, 5, 7.
    Box b;
    for (int y = 0; y < graphics::kScreenHeight; ++y)
        for (int x = 0; x < graphics::kScreenWidth; ++x)
            if (At(pixels, x, y) != background) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

std::vector<uint32_t> HeadlessTest::Pixels(graphics::Device& device) {
    std::vector<uint32_t> pixels(size_t(graphics::kScreenWidth) * graphics::kScreenHeight);
    EXPECT_TRUE(device.ReadPixels(pixels));
    return pixels;
}

}  // namespace testsupport
