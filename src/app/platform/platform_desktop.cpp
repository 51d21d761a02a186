// The desktop's side of the platform layer: the main window on the desktop
// (full screen or a centred window), its mode and raising, the limiter's
// sleep and the immediate process exit. The browser build has its own
// (platform_web.cpp).
#include "app/platform/platform.h"
#include "app/platform/host_clock.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "graphics/letterbox.h"
#include "resources/icon.h"

namespace app::platform {

namespace {

WindowSize DesktopSize(int display) {
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(display, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        return {desktop.w, desktop.h};
    return {graphics::kScreenWidth, graphics::kScreenHeight};
}

WindowSize WindowedSizeOn(int display) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        const WindowSize desktop = DesktopSize(display);
        usable.w = desktop.width;
        usable.h = desktop.height;
    }
    return WindowedSize(usable.w, usable.h);
}

void SetIcon(SDL_Window* window) {
    std::span<const uint32_t> icon = resources::IconPixels(resources::kIconMain);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(icon.data()), resources::kIconSize, resources::kIconSize, 32,
        resources::kIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

// A desktop has threads, a window for each dialog, OpenGL to ask, and no
// page to hand notices to: the log and standard error say it all.
const Traits& PlatformTraits() {
    static constexpr Traits kDesktop{};
    return kDesktop;
}

std::unique_ptr<MainWindow> MainWindow::Create(WindowMode mode) {
    std::unique_ptr<MainWindow> w(new MainWindow());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return w;
    w->videoRef_ = true;
    if (mode == WindowMode::Unseen) {
        w->window_ = SDL_CreateWindow(kWindowTitle, 0, 0, graphics::kScreenWidth, graphics::kScreenHeight,
                                      SDL_WINDOW_HIDDEN);
        return w;
    }
    // Full screen is sized to the desktop from the start: without a window
    // manager to carry out the full-screen request, the window would keep its
    // first size.
    const bool full = mode == WindowMode::FullScreen;
    const WindowSize size = full ? DesktopSize(0) : WindowedSizeOn(0);
    const int position = full ? 0 : int(SDL_WINDOWPOS_CENTERED);
    w->window_ = SDL_CreateWindow(kWindowTitle, position, position, size.width, size.height,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN |
                                      (full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!w->window_) return w;
    SDL_SetWindowMinimumSize(w->window_, graphics::kScreenWidth / 2, graphics::kScreenHeight / 2);
    SetIcon(w->window_);
    return w;
}

void SetWindowMode(graphics::WindowHandle window, WindowMode mode) {
    if (!window) return;
    const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
    if (mode == WindowMode::FullScreen) {
        // Sized first, for window systems that leave the request to nobody.
        const WindowSize desktop = DesktopSize(display);
        SDL_Rect bounds{};
        SDL_GetDisplayBounds(display, &bounds);
        SDL_SetWindowSize(window, desktop.width, desktop.height);
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_SetWindowFullscreen(window, 0);
    const WindowSize size = WindowedSizeOn(display);
    SDL_SetWindowSize(window, size.width, size.height);
    SDL_SetWindowPosition(window, int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                          int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)));
}

WindowMode WindowModeOf(graphics::WindowHandle window) {
    const bool full = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    return full ? WindowMode::FullScreen : WindowMode::Window;
}

void RaiseWindow(graphics::WindowHandle window) {
    if (!window) return;
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
    SDL_RaiseWindow(window);
}

LimiterClock SystemClock() {
    return SdlClock([](uint32_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); });
}

void ExitProcess(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace app::platform
