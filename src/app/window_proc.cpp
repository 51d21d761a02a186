/*
 * Turns window messages into the input state held in Application: `keys` says which keys are down
 * now, `pressedKeys` collects fresh presses, and the mouse fields follow the pointer and the left
 * button. Nothing here clears `pressedKeys` or `mouseWentDown`, so a press stays recorded after
 * its release. The full-screen keys are acted on at once.
 */
#include "app/window_proc.h"

#include "app/application.h"
#include "app/platform.h"

namespace app {

namespace {
int64_t DefaultHandling(const Message&) { return 0; }

// Auto-repeat sends more key-down messages with kKeyWasDown set, so a held key counts as one press
// and cannot flip the window mode over and over.
bool IsFreshPress(const Message& msg) { return (msg.lParam & kKeyWasDown) == 0; }

// F11, and Enter with Alt, switch between full screen and the window mode.
void ToggleWindowMode(Application& app) {
    const bool full = platform::WindowModeOf(app.hWnd) == platform::WindowMode::FullScreen;
    platform::SetWindowMode(app.hWnd, full ? platform::WindowMode::Window : platform::WindowMode::FullScreen);
}
}  // namespace

int64_t WindowProc(Application& app, const Message& msg) {
    switch (msg.message) {
    case MessageType::Destroy:
        platform::PostQuitMessage(0);
        return 0;
    case MessageType::Size:
        // While this is false, mouse moves leave the last position as it was.
        app.active = !(msg.wParam == kSizeMinimized || msg.wParam == kSizeMaxHide);
        return DefaultHandling(msg);
    case MessageType::KeyDown:
        // The mask keeps the index within 0..255: 0x17A lands on 0x7A.
        app.keys[msg.wParam & 0xFF] = 1;
        if (IsFreshPress(msg)) {
            app.pressedKeys.set(msg.wParam & 0xFF);
            if (msg.wParam == kVkF11) ToggleWindowMode(app);
        }
        return 0;
    case MessageType::KeyUp:
        app.keys[msg.wParam & 0xFF] = 0;
        return 0;
    case MessageType::MouseMove:
        // Only once the picture exists and is on screen.
        if (app.active && app.GetDevice()) {
            app.mouseX = int32_t(msg.lParam & 0xFFFFu);
            app.mouseY = int32_t((msg.lParam >> 16) & 0xFFFFu);
        }
        return DefaultHandling(msg);
    case MessageType::SysKeyDown:
        // Keys with Alt leave `keys` alone; Alt+Enter only changes the window.
        if (msg.wParam == kVkReturn && IsFreshPress(msg)) ToggleWindowMode(app);
        return DefaultHandling(msg);
    case MessageType::LButtonDown:
        app.mouseDown = true;
        app.mouseWentDown = true;
        return 0;
    case MessageType::LButtonUp:
        app.mouseDown = false;
        return 0;
    default:
        return DefaultHandling(msg);
    }
}

}  // namespace app
