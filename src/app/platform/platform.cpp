// The platform layer's part that the desktop and the browser share: window
// settings, the message queue and its translation from SDL's events, the
// key table and the clock. The main window itself, its modes, the limiter's
// sleep and the process exit are in platform_desktop.cpp or platform_web.cpp.
#include "app/platform/platform.h"

#include <SDL.h>

#include <cstdlib>
#include <utility>

#include "app/platform/host_clock.h"
#include "app/platform/sdl_event_window.h"
#include "graphics/letterbox.h"

namespace app::platform {

void UseNoDisplay() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
}

namespace {

Uint32 QuitEventType() {
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

struct KeyRange {
    SDL_Keycode first, last;
    uint8_t vkFirst;
};

constexpr KeyRange kKeyRanges[] = {
    {SDLK_a, SDLK_z, 0x41},       {SDLK_0, SDLK_9, 0x30},       {SDLK_F1, SDLK_F12, 0x70},
    {SDLK_F13, SDLK_F24, 0x7C},   {SDLK_KP_1, SDLK_KP_9, 0x61},
};

struct KeyPair {
    SDL_Keycode key;
    uint8_t vk;
};

constexpr KeyPair kKeys[] = {
    {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09},       {SDLK_RETURN, 0x0D},     {SDLK_KP_ENTER, 0x0D},
    {SDLK_LSHIFT, 0x10},    {SDLK_RSHIFT, 0x10},    {SDLK_LCTRL, 0x11},      {SDLK_RCTRL, 0x11},
    {SDLK_LALT, 0x12},      {SDLK_RALT, 0x12},      {SDLK_PAUSE, 0x13},      {SDLK_CAPSLOCK, 0x14},
    {SDLK_ESCAPE, 0x1B},    {SDLK_SPACE, 0x20},     {SDLK_PAGEUP, 0x21},     {SDLK_PAGEDOWN, 0x22},
    {SDLK_END, 0x23},       {SDLK_HOME, 0x24},      {SDLK_LEFT, 0x25},       {SDLK_UP, 0x26},
    {SDLK_RIGHT, 0x27},     {SDLK_DOWN, 0x28},      {SDLK_PRINTSCREEN, 0x2C}, {SDLK_INSERT, 0x2D},
    {SDLK_DELETE, 0x2E},    {SDLK_KP_0, 0x60},      {SDLK_KP_MULTIPLY, 0x6A}, {SDLK_KP_PLUS, 0x6B},
    {SDLK_KP_MINUS, 0x6D},  {SDLK_KP_PERIOD, 0x6E}, {SDLK_KP_DIVIDE, 0x6F},  {SDLK_NUMLOCKCLEAR, 0x90},
    {SDLK_SCROLLLOCK, 0x91},
    // The media keys.
    {SDLK_AUDIONEXT, 0xB0}, {SDLK_AUDIOPREV, 0xB1},   {SDLK_AUDIOSTOP, 0xB2},  {SDLK_AUDIOPLAY, 0xB3},
};

constexpr uint8_t kVkMenu = 0x12;   // Alt
constexpr uint8_t kVkF10 = 0x79;

// Keys that the window procedure takes as system keys, as a Windows desktop
// reports them: anything with Alt held, Alt itself and F10. Alt+Enter
// toggles the window mode there and must not reach `keys`.
bool IsSystemKey(const SDL_KeyboardEvent& key, uint8_t vk) {
    return (key.keysym.mod & KMOD_ALT) != 0 || vk == kVkMenu || vk == kVkF10;
}

Message TranslateKey(const SDL_KeyboardEvent& key) {
    const uint8_t vk = VirtualKeyOf(key.keysym.sym);
    if (vk == 0) return {MessageType::Other, 0, 0};
    const bool down = key.type == SDL_KEYDOWN;
    MessageType type = IsSystemKey(key, vk) ? (down ? MessageType::SysKeyDown : MessageType::SysKeyUp)
                                            : (down ? MessageType::KeyDown : MessageType::KeyUp);
    return {type, vk, key.repeat ? kKeyWasDown : 0u};
}

Message TranslateMouseMove(const SDL_MouseMotionEvent& motion) {
    SDL_Window* window = SDL_GetWindowFromID(motion.windowID);
    int w = graphics::kScreenWidth, h = graphics::kScreenHeight;
    if (window) SDL_GetWindowSize(window, &w, &h);
    int px = 0, py = 0;
    graphics::WindowToPicture(motion.x, motion.y, w, h, px, py);
    return {MessageType::MouseMove, 0, MakeMousePosition(uint32_t(px), uint32_t(py))};
}

Message TranslateWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_MINIMIZED: return {MessageType::Size, kSizeMinimized, 0};
    case SDL_WINDOWEVENT_HIDDEN: return {MessageType::Size, kSizeMaxHide, 0};
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: return {MessageType::Size, kSizeRestored, 0};
    case SDL_WINDOWEVENT_CLOSE: return {MessageType::Destroy, 0, 0};
    default: return {MessageType::Other, 0, 0};
    }
}

// Only the main window's events are its messages: a late event of a dialog
// window (its close, a key typed in it) must neither end the show nor
// reach `keys`. Without a main window every window's event is another's.
bool ForAnotherWindow(const SDL_Event& event, graphics::WindowHandle mainWindow) {
    const Uint32 id = WindowIdOf(event);
    const Uint32 mainId = mainWindow ? SDL_GetWindowID(mainWindow) : 0;
    return id != 0 && id != mainId;
}

Message Translate(const SDL_Event& event, graphics::WindowHandle mainWindow) {
    if (event.type == QuitEventType()) return {MessageType::Quit, 0, 0};
    if (ForAnotherWindow(event, mainWindow)) return {MessageType::Other, 0, 0};
    switch (event.type) {
    // The window system asks the program to end (window closed, or a signal):
    // taken like the window's destruction, a normal end with teardown.
    case SDL_QUIT: return {MessageType::Destroy, 0, 0};
    case SDL_WINDOWEVENT: return TranslateWindowEvent(event.window);
    case SDL_KEYDOWN:
    case SDL_KEYUP: return TranslateKey(event.key);
    case SDL_MOUSEMOTION: return TranslateMouseMove(event.motion);
    case SDL_MOUSEBUTTONDOWN:
        return {event.button.button == SDL_BUTTON_LEFT ? MessageType::LButtonDown : MessageType::Other, 0, 0};
    case SDL_MOUSEBUTTONUP:
        return {event.button.button == SDL_BUTTON_LEFT ? MessageType::LButtonUp : MessageType::Other, 0, 0};
    default: return {MessageType::Other, 0, 0};
    }
}

}  // namespace

void RegisterWindowClass() {
    // SDL's X11 layer reads the class from its environment when the video
    // system opens; the application name covers the other window systems.
    setenv("SDL_VIDEO_X11_WMCLASS", kWindowClass, 1);
    SDL_SetHint(SDL_HINT_APP_NAME, kWindowClass);
    // SDL would otherwise keep the screen saver away from the moment the
    // video system opens, launcher and all; the program holds it itself
    // while music plays (HoldScreenSaver).
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, kScreenSaverReason);
    // Losing the focus must not minimise the show: it is minimised on the
    // user's request only, and a minimised show stops drawing.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A message posted while others are taken must be seen by the very next
    // look at the queue (the quit message above all), not after a pause that
    // SDL would otherwise put into every round of polling.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
}

void HoldScreenSaver(bool hold) {
    if (hold)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

WindowSize WindowedSize(int usableWidth, int usableHeight) {
    const WindowSize twice{2 * graphics::kScreenWidth, 2 * graphics::kScreenHeight};
    if (twice.width <= usableWidth && twice.height <= usableHeight) return twice;
    const graphics::PictureRect fit = graphics::FitPicture(usableWidth, usableHeight);
    return {fit.w, fit.h};
}

MainWindow::~MainWindow() {
    if (window_) SDL_DestroyWindow(window_);
    if (videoRef_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void MainWindow::Show() {
    if (window_) SDL_ShowWindow(window_);
}

void MainWindow::Update() {
    SDL_PumpEvents();
}

void ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

bool PeekMessage(graphics::WindowHandle mainWindow, Message& msg, bool remove) {
    SDL_Event event;
    if (remove) {
        if (!SDL_PollEvent(&event)) return false;
    } else {
        SDL_PumpEvents();
        if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) return false;
    }
    msg = Translate(event, mainWindow);
    return true;
}

bool GetMessage(graphics::WindowHandle mainWindow, Message& msg, const std::function<void()>& whileWaiting) {
    SDL_Event event;
    if (whileWaiting) {
        while (!SDL_WaitEventTimeout(&event, kWaitSliceMs)) whileWaiting();
        msg = Translate(event, mainWindow);
        return msg.message != MessageType::Quit;
    }
    // A failed wait is taken like a message, as the loop does not look at it.
    if (!SDL_WaitEvent(&event)) {
        msg = {MessageType::Other, 0, 0};
        return true;
    }
    msg = Translate(event, mainWindow);
    return msg.message != MessageType::Quit;
}

void PostQuitMessage(int exitCode) {
    SDL_Event event{};
    event.type = QuitEventType();
    event.user.code = exitCode;
    SDL_PushEvent(&event);
}

uint8_t VirtualKeyOf(int32_t sdlKeycode) {
    for (const KeyRange& r : kKeyRanges)
        if (sdlKeycode >= r.first && sdlKeycode <= r.last) return uint8_t(r.vkFirst + (sdlKeycode - r.first));
    for (const KeyPair& k : kKeys)
        if (k.key == sdlKeycode) return k.vk;
    return 0;
}

uint32_t TimeGetTime() { return SDL_GetTicks(); }

void Shutdown() { SDL_Quit(); }

LimiterClock SdlClock(std::function<void(uint32_t us)> sleep) {
    LimiterClock clock;
    clock.queryFrequency = [](uint64_t& f) {
        f = SDL_GetPerformanceFrequency();
        return f != 0;
    };
    clock.readCounter = [] { return uint64_t(SDL_GetPerformanceCounter()); };
    clock.tickCount = [] { return uint32_t(SDL_GetTicks()); };
    clock.sleep = std::move(sleep);
    return clock;
}

}  // namespace app::platform
