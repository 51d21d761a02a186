// Events of another window (a launcher dialog) are not the main window's
// messages: its close does not end the show, its keys and clicks do not
// reach the Application.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "app/core/application_testing.h"

namespace {

using apptest::AppTest;

// Queues SDL events that carry a second window's id and checks that they come out of the message
// queue as Other and leave the application's input as it was. The fixture adds a hidden dialog
// window to AppTest; the test drains and dispatches the dialog's events, then sends two events to
// the main window to show that the same route does work there.
class DialogEventsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        dialog = SDL_CreateWindow("Nimbra DuzAdar setup", 0, 0, 100, 40, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
        ASSERT_TRUE(dialog);
        // Creating the window can queue events of its own. They are pumped in and flushed so that
        // the test later counts just the six it pushed.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        // Still null when SetUp failed before creating the window; googletest runs TearDown even
        // then.
        if (dialog) SDL_DestroyWindow(dialog);
        AppTest::TearDown();
    }

    void PushForDialog(SDL_Event e) {
        const Uint32 id = SDL_GetWindowID(dialog);
        // SDL_Event is a union and the window id sits in a different member for each kind, so a
        // new event type needs a case here or it keeps the id it came with.
        switch (e.type) {
        case SDL_WINDOWEVENT: e.window.windowID = id; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: e.key.windowID = id; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: e.button.windowID = id; break;
        case SDL_MOUSEMOTION: e.motion.windowID = id; break;
        }
        SDL_PushEvent(&e);
    }

    SDL_Window* dialog = nullptr;
};

TEST_F(DialogEventsTest, ADialogsEventsNeverReachTheApplication) {
    CreateDevice();
    // Starts as true so that a hide event wrongly applied to the main window could show up in the
    // last check of active.
    app::ApplicationTesting::Input(*application).active = true;
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_Event hide = close;
    hide.window.event = SDL_WINDOWEVENT_HIDDEN;
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_x;
    key.key.keysym.scancode = SDL_SCANCODE_X;
    SDL_Event escape = key;
    escape.key.keysym.sym = SDLK_ESCAPE;
    escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 100;
    move.motion.y = 100;
    for (const SDL_Event& e : {close, hide, key, escape, click, move}) PushForDialog(e);

    app::Message msg;
    int taken = 0;
    while (app::platform::PeekMessage(window->Handle(), msg, true)) {
        EXPECT_EQ(msg.message, app::MessageType::Other) << "event " << taken;
        app::WindowProc(*application, msg);
        ++taken;
    }
    EXPECT_EQ(taken, 6);
    EXPECT_EQ(application->Input().keys[0x58], 0);
    EXPECT_EQ(application->Input().keys[0x1B], 0);
    EXPECT_FALSE(application->Input().mouseDown);
    EXPECT_EQ(application->Input().mouseX, 0);
    EXPECT_TRUE(application->Input().active);

    // The same events for the main window are its messages.
    PushKey(SDL_KEYDOWN, SDLK_x);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(DispatchAll().message, app::MessageType::Quit);
    EXPECT_EQ(application->Input().keys[0x58], 1);
}

}  // namespace
