#include "headless.h"

#include <cstdlib>

namespace testsupport {

void UseHeadlessVideo() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
}

void HeadlessTest::SetUp() {
    UseHeadlessVideo();
    app::platform::RegisterWindowClass();
    std::string whyNot;
    d3d = graphics::Direct3D::Create(&whyNot);
    ASSERT_TRUE(d3d) << whyNot;
    window = app::platform::MainWindow::Create();
    ASSERT_TRUE(window && window->Handle());
}

std::unique_ptr<graphics::Device> HeadlessTest::MakeDevice(graphics::DeviceChoices choices) {
    std::unique_ptr<graphics::Device> device;
    ::testing::internal::CaptureStderr();   // keep the set-up log out of the test output
    bool ok = graphics::InitD3D(*d3d, window->Handle(), choices, device);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    return device;
}

std::vector<uint32_t> HeadlessTest::Pixels(graphics::Device& device) {
    std::vector<uint32_t> pixels(640 * 480);
    EXPECT_TRUE(device.ReadPixels(pixels));
    return pixels;
}

}  // namespace testsupport
