// The main loop, the start-of-frame keys and the teardown.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "app/platform/platform.h"
#include "app/core/application_testing.h"
#include "presentation/asset_set_testing.h"
#include "app_fixture.h"
#include "log_capture.h"

namespace {

using apptest::AppTest;

// Drives the application by queued SDL events, a frame observer and direct calls to RenderFrame,
// then checks what was drawn, how it was timed and how it ended. Tests that call Play arrange
// their own way out, with a close event or PostQuitMessage, because the loop runs until it is told
// to quit. The others render single frames or destroy the application directly.
class MainLoopTest : public AppTest {};

TEST_F(MainLoopTest, MinimisedLoopDrawsNothingButStillTakesMessages) {
    CreateDevice();
    int frames = 0;
    application->SetFrameObserver([&](app::Application& a) {
        ++frames;
        if (frames == 1) {
            // Minimise, press a key while minimised, restore.
            PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
            // Queued between minimise and restore, so the loop has to take it while no frames are
            // drawn. The second frame, the first after the restore, then finds the key down.
            PushKey(SDL_KEYDOWN, SDLK_a);
            PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
        } else {
            EXPECT_EQ(a.Input().keys[0x41], 1);
            PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        }
    });
    PushWindowEvent(SDL_WINDOWEVENT_SHOWN);
    testing_support::LogCapture captured;
    application->Play();
    // No sound output is open here, so track 0 cannot start; nothing else is logged.
    EXPECT_EQ(captured.Stop(), "MainLoop::Play:default\n");
    EXPECT_EQ(frames, 2);
    // Matches the two observed frames, so nothing was presented while the window was minimised.
    EXPECT_EQ(application->GetDevice()->PresentCount(), 2u);
}

TEST_F(MainLoopTest, NeverShownWindowDrawsNoFrameUntilTheQuit) {
    int frames = 0;
    application->SetFrameObserver([&](app::Application&) { ++frames; });
    // The whole script is queued before Play: the key must be taken and the close must end the
    // loop although no frame ever runs.
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    PushKey(SDL_KEYDOWN, SDLK_SPACE);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    application->Play();
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(application->Input().keys[0x20], 1);
}

TEST_F(MainLoopTest, FramesAreHeldTo30PerSecond) {
    CreateDevice();
    int frames = 0;
    uint32_t first = 0, last = 0;
    application->SetFrameObserver([&](app::Application&) {
        // The limiter's first wait returns at once and sets the mark; the five
        // waits after frames 2 to 6 are paced from it. Timing from frame 1
        // keeps the bound true however long a frame's own work takes.
        if (++frames == 1) first = app::platform::TimeGetTime();
        last = app::platform::TimeGetTime();
        if (frames == 7) app::platform::PostQuitMessage(0);
    });
    PushWindowEvent(SDL_WINDOWEVENT_SHOWN);
    application->Play();
    EXPECT_EQ(frames, 7);
    // Five paced intervals of at least 1/30 s each.
    EXPECT_GE(last - first, 5u * 33u);
}

TEST_F(MainLoopTest, PlayRecordsTheStartAndFramesMeasureElapsedFromIt) {
    // A negative start makes the later check against zero fail if the observer never ran.
    float seen = -1;
    application->SetFrameObserver([&](app::Application& a) {
        seen = a.GetShow().Elapsed();
        app::platform::PostQuitMessage(0);
    });
    PushWindowEvent(SDL_WINDOWEVENT_SHOWN);
    const uint32_t before = app::platform::TimeGetTime();
    application->Play();
    EXPECT_GE(application->StartTimeMs(), float(before));
    EXPECT_GE(seen, 0.0f);
    EXPECT_LT(seen, 1.0f);
}

TEST_F(MainLoopTest, EscapeStartsTheOutroOnlyFromThePlayer) {
    // Set once and never released, so both frames below see the same held key: the intro ignores
    // it, and the player phase turns it into the outro.
    app::ApplicationTesting::Input(*application).keys[0x1B] = 1;
    application->RenderFrame();   // intro
    EXPECT_TRUE(application->GetShow().IntroActive());
    EXPECT_FALSE(application->GetShow().OutroActive());

    app::ApplicationTesting::Show(*application).SetPhase(presentation::Phase::Player);
    const uint32_t before = app::platform::TimeGetTime();
    application->RenderFrame();
    EXPECT_FALSE(application->GetShow().IntroActive());
    EXPECT_FALSE(application->GetShow().PlayerActive());
    EXPECT_TRUE(application->GetShow().OutroActive());
    EXPECT_GE(application->GetShow().OutroStartMs(), float(before));
}

TEST_F(MainLoopTest, XKeyEndsTheProcessAtOnceWithCodeZeroAndNoTeardown) {
    CreateDevice();
    app::ApplicationTesting::Input(*application).keys[0x58] = 1;
    // The statement runs in a child process, so ending it leaves the test program alive. The
    // matcher reads the child's standard error; DestructorInit is the line that opens the teardown
    // log, so it must not appear there.
    EXPECT_EXIT(
        {
            application->RenderFrame();
            application.reset();   // not reached
        },
        testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("DestructorInit")));
}

// X pressed and released before the frame (a quick tap, a synthetic key):
// the frame still sees it, in any phase.
TEST_F(MainLoopTest, AnXTappedBetweenTwoFramesStillEndsTheProcess) {
    CreateDevice();
    PushKey(SDL_KEYDOWN, SDLK_x);
    PushKey(SDL_KEYUP, SDLK_x);
    DispatchAll();
    // Press and release are both dispatched by now and the key state is back to 0, so the frame
    // has to learn of the tap from something other than this array.
    ASSERT_EQ(application->Input().keys[0x58], 0);
    // Should the frame return, the child prints its line and leaves with code 3, which fails both
    // the exit code and the text check.
    EXPECT_EXIT(
        {
            application->RenderFrame();
            std::fputs("the frame went on", stderr);
            std::exit(3);
        },
        testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("went on")));
}

TEST_F(MainLoopTest, TeardownDeletesPicturesAndFontsInOrderBeforeTheDevice) {
    CreateDevice();
    graphics::Device* device = application->GetDevice();
    testing_support::LogCapture captured;
    auto panel = [&] { return std::make_unique<graphics::Panel>(device, 8, 8, 0xFFFFFFFF); };
    auto font = [&] { return std::make_unique<graphics::Font>(device, "Arial", 12, 0, 0, 0); };
    using presentation::AssetSetTesting;
    using resources::FontRole;
    using resources::Picture;
    presentation::AssetSet& assets = app::ApplicationTesting::Show(*application).Assets();
    AssetSetTesting::Put(assets, Picture::Credits, panel());
    AssetSetTesting::Put(assets, Picture::Panel, panel());
    AssetSetTesting::Put(assets, Picture::Band, panel());
    AssetSetTesting::Put(assets, Picture::NextPressed, panel());
    AssetSetTesting::Put(assets, Picture::StopPressed, panel());
    AssetSetTesting::Put(assets, FontRole::Small, font());
    AssetSetTesting::Put(assets, FontRole::Title, font());
    AssetSetTesting::Put(assets, Picture::Cursor, panel());
    // Drops whatever was logged while the panels and fonts were made; capturing starts afresh
    // below so that the text compared comes from the teardown alone.
    captured.Stop();

    captured.Start();
    application.reset();
    // The lines name just the kind of object, so what is pinned is the pattern: five panels, two
    // fonts, then one more panel for the pointer. Moving the pointer ahead of the fonts would give
    // six panels in a row and fail.
    EXPECT_EQ(captured.Stop(),
              "<hr>DestructorInit:\n"
              "Panel::Destroy\nPanel::Destroy\nPanel::Destroy\n"   // credits, panel, band
              "Panel::Destroy\nPanel::Destroy\n"                   // button images
              "Font::Destroy\nFont::Destroy\n"                     // small, then title
              "Panel::Destroy\n"                                   // pointer
              "\n");
}

}  // namespace
