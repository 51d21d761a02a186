// The window-procedure rules, driven by real SDL events.
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace {

using apptest::AppTest;

// Tests here queue synthetic SDL events, call DispatchAll to run them through the application,
// then read application->Input() or the returned message. State carries over between dispatches
// within a test, so the order of the pushes matters.
class WindowProcTest : public AppTest {};

TEST_F(WindowProcTest, KeysAreIndexedByVirtualKeyCode) {
    struct Case {
        SDL_Keycode key;
        uint8_t vk;
    };
    // Letters and digits are indexed by their uppercase ASCII code, so SDLK_a, which is 0x61 in
    // SDL, must land at 0x41.
    const Case cases[] = {
        {SDLK_a, 0x41}, {SDLK_x, 0x58}, {SDLK_z, 0x5A}, {SDLK_0, 0x30}, {SDLK_9, 0x39},
        {SDLK_ESCAPE, 0x1B}, {SDLK_RETURN, 0x0D}, {SDLK_SPACE, 0x20}, {SDLK_LEFT, 0x25},
        {SDLK_UP, 0x26}, {SDLK_RIGHT, 0x27}, {SDLK_DOWN, 0x28}, {SDLK_F1, 0x70}, {SDLK_F12, 0x7B},
    };
    for (const Case& c : cases) {
        PushKey(SDL_KEYDOWN, c.key);
        DispatchAll();
        EXPECT_EQ(application->Input().keys[c.vk], 1) << SDL_GetKeyName(c.key);
        // The entries are unsigned, so a sum of 1 with keys[c.vk] at 1 proves that no other entry
        // was set. This needs each key released before the next case, or the sum would reach 2.
        int down = 0;
        for (uint8_t k : application->Input().keys) down += k;
        EXPECT_EQ(down, 1) << SDL_GetKeyName(c.key);
        PushKey(SDL_KEYUP, c.key);
        DispatchAll();
        EXPECT_EQ(application->Input().keys[c.vk], 0) << SDL_GetKeyName(c.key);
    }
}

TEST_F(WindowProcTest, HeldKeyStaysDownThroughRepeatsUntilReleased) {
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
    // Three key-downs must leave the entry at 1 rather than count up to 3, and a single key-up
    // clears it.
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, KMOD_NONE, 1);
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, KMOD_NONE, 1);
    DispatchAll();
    EXPECT_EQ(application->Input().keys[0x1B], 1);
    PushKey(SDL_KEYUP, SDLK_ESCAPE);
    DispatchAll();
    EXPECT_EQ(application->Input().keys[0x1B], 0);
}

TEST_F(WindowProcTest, KeysWithAltDoNotTouchTheKeys) {
    PushKey(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDLK_x, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDLK_F4, KMOD_RALT);
    // F10 is pushed without Alt, yet must be ignored too: Windows treats it as a system key, like
    // the Alt combinations.
    PushKey(SDL_KEYDOWN, SDLK_F10);
    DispatchAll();
    for (uint8_t k : application->Input().keys) EXPECT_EQ(k, 0);
    // A key that went down alone and comes up with Alt held stays down.
    PushKey(SDL_KEYDOWN, SDLK_a);
    // The release is ignored because Alt is held, just as presses are, so the entry keeps its 1.
    PushKey(SDL_KEYUP, SDLK_a, KMOD_LALT);
    DispatchAll();
    EXPECT_EQ(application->Input().keys[0x41], 1);
}

TEST_F(WindowProcTest, ActiveFollowsMinimisingHidingAndRestoring) {
    struct Step {
        Uint8 event;
        bool active;
    };
    // The steps share one running state: EXPOSED keeps the window active, while FOCUS_GAINED
    // straight after MINIMIZED must not reactivate it.
    const Step steps[] = {
        {SDL_WINDOWEVENT_SHOWN, true},     {SDL_WINDOWEVENT_MINIMIZED, false}, {SDL_WINDOWEVENT_RESTORED, true},
        {SDL_WINDOWEVENT_HIDDEN, false},   {SDL_WINDOWEVENT_SHOWN, true},      {SDL_WINDOWEVENT_EXPOSED, true},
        {SDL_WINDOWEVENT_MINIMIZED, false}, {SDL_WINDOWEVENT_FOCUS_GAINED, false}, {SDL_WINDOWEVENT_MAXIMIZED, true},
    };
    EXPECT_FALSE(application->Input().active);
    for (const Step& s : steps) {
        PushWindowEvent(s.event);
        DispatchAll();
        EXPECT_EQ(application->Input().active, s.active) << int(s.event);
    }
}

TEST_F(WindowProcTest, MouseIsTrackedInPictureCoordinatesOnlyWhileActiveWithADevice) {
    int winW = 0, winH = 0;
    SDL_GetWindowSize(window->Handle(), &winW, &winH);
    ASSERT_GT(winW, 0);

    // Active but no device yet: ignored.
    PushWindowEvent(SDL_WINDOWEVENT_SHOWN);
    PushMouseMove(winW / 2, winH / 2);
    DispatchAll();
    EXPECT_EQ(application->Input().mouseX, 0);
    EXPECT_EQ(application->Input().mouseY, 0);

    CreateDevice();
    PushMouseMove(winW / 2, winH / 2);
    DispatchAll();
    EXPECT_EQ(application->Input().mouseX, 320);
    EXPECT_EQ(application->Input().mouseY, 240);
    // In a window 1280 wide, pixel 1279 scales to 639.5 and must read 639, the last column of the
    // picture, not 640.
    PushMouseMove(winW - 1, winH - 1);
    DispatchAll();
    EXPECT_EQ(application->Input().mouseX, 639);
    EXPECT_EQ(application->Input().mouseY, 479);

    // Minimised: ignored again.
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    // The corner differs from the last position, so a move wrongly tracked would show up as 0, 0.
    PushMouseMove(0, 0);
    DispatchAll();
    EXPECT_EQ(application->Input().mouseX, 639);
    EXPECT_EQ(application->Input().mouseY, 479);
}

TEST_F(WindowProcTest, LeftButtonOnly) {
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    DispatchAll();
    EXPECT_FALSE(application->Input().mouseDown);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    DispatchAll();
    EXPECT_TRUE(application->Input().mouseDown);
    // Releasing the right button must not end a left press still in progress.
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
    DispatchAll();
    EXPECT_TRUE(application->Input().mouseDown);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    DispatchAll();
    EXPECT_FALSE(application->Input().mouseDown);
}

TEST_F(WindowProcTest, CloseRequestPostsTheQuitMessage) {
    // Both ways of closing, the window's own event and SDL_QUIT, must end in the same message.
    for (bool viaQuitEvent : {false, true}) {
        if (viaQuitEvent) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            // SDL copies the event into its queue, so the local variable may go out of scope
            // before the dispatch.
            SDL_PushEvent(&e);
        } else {
            PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        }
        EXPECT_EQ(DispatchAll().message, app::MessageType::Quit) << viaQuitEvent;
    }
}

}  // namespace
