// The program's contact with the window system (SDL2 in place of Win32):
// window class settings, the main window, the message queue, clocks and the
// immediate process exit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/platform/message.h"
#include "graphics/types.h"
#include "log/log.h"
#include "sound/transport.h"
#include "log/stage.h"

namespace app::platform {

// The clocks the frame limiter reads, injectable for tests.
struct LimiterClock {
    std::function<bool(uint64_t& frequency)> queryFrequency;   // false: no performance counter
    std::function<uint64_t()> readCounter;
    std::function<uint32_t()> tickCount;                       // milliseconds
    std::function<void(uint32_t us)> sleep;                    // microseconds
};

// What this platform is, in one object: the desktop's (platform_desktop.cpp)
// or the page's (platform_web.cpp). The code both share asks this object,
// never which platform it is built for; the layers below the application
// get the parts they need as values of their own (graphics::HostTraits,
// sound::output::HostTraits).
struct Traits {
    // Every window is the one canvas of a page: a second window takes the
    // canvas's events from the first, and closing it leaves the canvas empty
    // and deaf.
    bool oneCanvas = false;
    // Threads exist: SDL's audio callback runs on a thread of its own.
    // Without them it runs on the program's one thread, which a wait for
    // it must hand back (handBack, for `ms` milliseconds).
    bool threads = true;
    void (*handBack)(uint32_t ms) = nullptr;
    // Frames of one audio block; 0 leaves the sound layer's own choice.
    uint16_t audioBlockFrames = 0;
    // The platform's own way of playing the mix, tried before SDL's audio
    // device; null where SDL's device is the way.
    sound::TransportFactory audioTransport = nullptr;
    // Whether the drawing layer may open an OpenGL context to learn which
    // implementation draws it.
    bool glProbe = true;
    // Where the program's notices about its files go (logging::Notice);
    // null where the log is all there is.
    logging::NoticeSink notices = nullptr;
    // Where the loads' stage marks go (log/stage.h): only the page built for
    // its figures has a sink; null everywhere else.
    logging::StageSink stages = nullptr;
};
const Traits& PlatformTraits();

inline constexpr const char* kWindowClass = "Korvane";
inline constexpr const char* kWindowTitle = "Nimbra DuzAdar";

// The settings every window of the program shares: class name (X11 WM_CLASS),
// the screen saver left to the desktop until HoldScreenSaver asks otherwise,
// and the reason the desktop is given then. Must come before the video
// system opens.
void RegisterWindowClass();

// What the desktop is told keeps its screen saver away (the reason of
// org.freedesktop.ScreenSaver's Inhibit, where SDL uses it).
inline constexpr const char* kScreenSaverReason = "Playing music";
// Keeps the screen saver away (true) or lets it come again (false).
void HoldScreenSaver(bool hold);

// Unseen: a hidden window of the picture's size, which the recording draws
// in; nothing of it reaches a screen.
enum class WindowMode { FullScreen, Window, Unseen };

// Asks for SDL's dummy video driver and software renderer, so that the
// window system's layer works where there is no display at all (the
// recording). Must come before the video system opens.
void UseNoDisplay();

struct WindowSize {
    int width = 0, height = 0;
};
// The window mode's size on a desktop whose usable area is `usableWidth` x
// `usableHeight`: twice the 640x480 picture, or the largest size of the
// picture's shape that fits when that is too big.
WindowSize WindowedSize(int usableWidth, int usableHeight);

// The main window, titled kWindowTitle, with the program's icon: full screen
// on the desktop, or a resizable window of WindowedSize() centred on it.
// Either way the picture keeps its shape, with black bars around it. Holds
// its own reference to the video system.
class MainWindow {
public:
    static std::unique_ptr<MainWindow> Create(WindowMode mode = WindowMode::FullScreen);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    graphics::WindowHandle Handle() const { return window_; }
    void Show();
    void Update();

private:
    MainWindow() = default;
    graphics::WindowHandle window_ = nullptr;
    bool videoRef_ = false;
};

void ShowCursor(bool show);

// Switches the window between full screen and the window mode (F11, Alt+Enter).
void SetWindowMode(graphics::WindowHandle window, WindowMode mode);
WindowMode WindowModeOf(graphics::WindowHandle window);
// Brings the window to the front (restored first when minimised).
void RaiseWindow(graphics::WindowHandle window);

// Takes (or with remove false, only looks at) the next message; false when
// none is waiting. `msg` is written only when one was there. Only events of
// `mainWindow` (or of no window) become its messages; another window's are
// MessageType::Other.
bool PeekMessage(graphics::WindowHandle mainWindow, Message& msg, bool remove);
// Waits for the next message; false when it is the quit message. With
// `whileWaiting`, the wait is cut into slices of kWaitSliceMs and it runs
// between them (work that must go on while no frame is drawn).
inline constexpr int kWaitSliceMs = 100;
bool GetMessage(graphics::WindowHandle mainWindow, Message& msg, const std::function<void()>& whileWaiting = {});
void PostQuitMessage(int exitCode);

// Windows virtual-key code of an SDL key code, 0 for keys the program has none for.
uint8_t VirtualKeyOf(int32_t sdlKeycode);

uint32_t TimeGetTime();         // milliseconds
LimiterClock SystemClock();

// Closes what the window system layer still holds once everything else is
// gone (the end of a normal run).
void Shutdown();

// Ends the process at once with `code`: nothing is torn down.
[[noreturn]] void ExitProcess(int code);

}  // namespace app::platform
