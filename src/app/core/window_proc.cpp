/*
 * Turns window messages into the fields of the application's WindowInput, and ends or resizes the
 * window where a message calls for it. Key and button cases record both a held state, cleared on
 * release, and a press mark that nothing here clears. Destroy posts the quit message, and messages
 * without a rule fall to the default result.
 */
#include "app/core/window_proc.h"

#include "app/core/application.h"
#include "app/platform/platform.h"

namespace app {

namespace {
int64_t DefaultHandling(const Message&) { return 0; }

// The flag is set while a held key repeats, so holding F11 switches the window mode once.
bool IsFreshPress(const Message& msg) { return (msg.lParam & kKeyWasDown) == 0; }

// F11, and Enter with Alt, switch between full screen and the window mode.
void ToggleWindowMode(Application& app) {
    const bool full = platform::WindowModeOf(app.Window()) == platform::WindowMode::FullScreen;
    platform::SetWindowMode(app.Window(), full ? platform::WindowMode::Window : platform::WindowMode::FullScreen);
}
}  // namespace

int64_t WindowProc(Application& app, const Message& msg) {
    WindowInput& input = app.input;
    switch (msg.message) {
    case MessageType::Destroy:
        platform::PostQuitMessage(0);
        return 0;
    case MessageType::Size:
        input.active = !(msg.wParam == kSizeMinimized || msg.wParam == kSizeMaxHide);
        return DefaultHandling(msg);
    case MessageType::KeyDown:
        // The mask keeps the index within 0 to 255, whatever wParam holds.
        input.keys[msg.wParam & 0xFF] = 1;
        if (IsFreshPress(msg)) {
            input.pressedKeys.set(msg.wParam & 0xFF);
            if (msg.wParam == kVkF11) ToggleWindowMode(app);
        }
        return 0;
    case MessageType::KeyUp:
        input.keys[msg.wParam & 0xFF] = 0;
        return 0;
    case MessageType::MouseMove:
        // Only once the picture exists and is on screen.
        if (input.active && app.GetDevice()) {
            // The low 16 bits are x and the next 16 y: 0x00C80064 gives 100, 200.
            input.mouseX = int32_t(msg.lParam & 0xFFFFu);
            input.mouseY = int32_t((msg.lParam >> 16) & 0xFFFFu);
        }
        return DefaultHandling(msg);
    case MessageType::SysKeyDown:
        // Keys with Alt leave `keys` alone; Alt+Enter only changes the window.
        if (msg.wParam == kVkReturn && IsFreshPress(msg)) ToggleWindowMode(app);
        return DefaultHandling(msg);
    case MessageType::LButtonDown:
        input.mouseDown = true;
        // Stays set on release, so a quick click still leaves a trace.
        input.mouseWentDown = true;
        return 0;
    case MessageType::LButtonUp:
        input.mouseDown = false;
        return 0;
    default:
        return DefaultHandling(msg);
    }
}

}  // namespace app
