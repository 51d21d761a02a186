// An Application with a real window and device on SDL's dummy video driver,
// and real SDL events pushed into SDL's queue.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "app/core/application.h"
#include "app/platform/platform.h"
#include "app/core/window_proc.h"
#include "support/headless.h"
#include "log_capture.h"

namespace apptest {

// Gives each test a fresh window and Application, wired together with a Direct3D object in SetUp,
// while the device itself waits for a test to call CreateDevice. The Push helpers stamp events
// with this window's ID and put them into SDL's global queue; nothing reaches the Application
// until DispatchAll takes them out through PeekMessage and hands them to WindowProc. A test
// therefore pushes first, dispatches second and then looks at the application's state.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::UseHeadlessVideo();
        app::platform::RegisterWindowClass();
        window = app::platform::MainWindow::Create();
        ASSERT_TRUE(window && window->Handle());
        application = std::make_unique<app::Application>();
        application->SetDirect3D(graphics::Direct3D::Create());
        ASSERT_TRUE(application->GetDirect3D());
        application->SetWindow(window->Handle());
        // Whatever the window's creation queued is not part of a test.
        SDL_PumpEvents();
        // A flush drops only what is already queued, so the pump before it has to bring in pending
        // events first.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        testing_support::LogCapture captured;
        // The application goes while the window whose handle it was given still exists; the window
        // falls later, with the fixture's members.
        application.reset();
        captured.Stop();
    }

    void CreateDevice() {
        testing_support::LogCapture captured;
        ASSERT_TRUE(application->InitD3D(window->Handle()));
        captured.Stop();
    }

    Uint32 WindowId() const { return SDL_GetWindowID(window->Handle()); }

    void PushWindowEvent(Uint8 which) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = which;
        e.window.windowID = WindowId();
        SDL_PushEvent(&e);
    }
    void PushKey(Uint32 type, SDL_Keycode key, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = WindowId();
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.sym = key;
        // The scancode follows from the keycode under the current layout, so both halves of the
        // keysym name the same key.
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    void PushMouseMove(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = WindowId();
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }
    void PushButton(Uint32 type, Uint8 button) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = WindowId();
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }

    // Takes every waiting message through the window procedure, as the main
    // loop would; returns the last one taken.
    app::Message DispatchAll() {
        // With nothing waiting, last comes back default-constructed.
        app::Message msg, last;
        while (app::platform::PeekMessage(window->Handle(), msg, true)) {
            app::WindowProc(*application, msg);
            last = msg;
        }
        return last;
    }

    std::unique_ptr<app::platform::MainWindow> window;
    std::unique_ptr<app::Application> application;
};

}  // namespace apptest
