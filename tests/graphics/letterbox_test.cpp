// Where the 640x480 picture sits in windows of other shapes, and how window
// positions map back into it.
#include <gtest/gtest.h>

#include "graphics/letterbox.h"

namespace {

TEST(LetterboxTest, PictureIsScaledUpWithItsAspectAndCentred) {
    struct Case {
        int w, h;
        graphics::PictureRect want;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1024, 768, {0, 0, 1024, 768}},
        {1920, 1080, {240, 0, 1440, 1080}},    // bars left and right
        {1280, 1024, {0, 32, 1280, 960}},      // bars above and below
        {800, 480, {80, 0, 640, 480}},
        {0, 0, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        graphics::PictureRect r = graphics::FitPicture(c.w, c.h);
        EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.want.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.want.h) << c.w << "x" << c.h;
    }
}

TEST(LetterboxTest, WindowPositionsMapIntoThePictureAndBarsHoldToItsEdge) {
    struct Case {
        int wx, wy, px, py;
    };
    // A 1920x1080 window: the picture is 1440x1080 from x 240.
    const Case cases[] = {
        {240, 0, 0, 0},     {960, 540, 320, 240}, {1679, 1079, 639, 479},
        {0, 500, 0, 222},   {1919, 10, 639, 4},    // in the bars
    };
    for (const Case& c : cases) {
        int px = -1, py = -1;
        graphics::WindowToPicture(c.wx, c.wy, 1920, 1080, px, py);
        EXPECT_EQ(px, c.px) << c.wx << "," << c.wy;
        EXPECT_EQ(py, c.py) << c.wx << "," << c.wy;
    }
}

}  // namespace
