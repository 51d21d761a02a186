#include "app/platform/launcher_view.h"

#include <SDL.h>
#include <imgui.h>

#include "app/platform/dialog_window.h"
#include "app/platform/platform.h"
#include "app/platform/setup_view.h"
#include "resources/bitmap.h"

namespace app::platform {

namespace {

// The buttons, which take the focus in this order. 0 stands for none.
enum LauncherId { kIdSetup = 1, kIdRun, kIdExit };
constexpr DluRect kSetupButtonRect{53, 2, 50, 17}, kRunRect{105, 2, 50, 17}, kExitRect{1, 2, 50, 17};
constexpr DluRect kBitmapRect{158, 2, 121, 17};
constexpr int kStripWidth = 282, kStripHeight = 21;

class LauncherView {
public:
    explicit LauncherView(DialogWindow& window)
        : w_(window), focus_({kIdSetup, kIdRun, kIdExit}, kIdRun),
          bitmap_(window.Texture(resources::BitmapPixels(resources::kBitmapLauncher))) {}

    // The user's input, if this event is one.
    bool Handle(const SDL_Event& e, LauncherInput& input) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            input = LauncherInput::Close;
            return true;
        }
        if (e.type == SDL_KEYDOWN) {
            switch (DialogKeyOf(e.key)) {
            case DialogKey::Tab:
            case DialogKey::BackTab:
                focus_.Move(DialogKeyOf(e.key) == DialogKey::BackTab, [](int) { return true; });
                return false;
            case DialogKey::Enter: input = LauncherInput::Enter; return true;
            case DialogKey::Escape: input = LauncherInput::Escape; return true;
            case DialogKey::Space:
                if (e.key.repeat) return false;
                input = InputOf(focus_.current());
                return true;
            default: break;
            }
        }
        w_.PassToImGui(e);
        return false;
    }

    // Draws a frame; true with `input` set when a button was clicked.
    bool Draw(LauncherInput& input) {
        w_.BeginFrame();
        int clicked = 0;
        bool activated = false;
        if (PushButton(w_, "Setup", kSetupButtonRect, false, focus_.current() == kIdSetup, activated)) clicked = kIdSetup;
        if (activated) focus_.Set(kIdSetup);
        if (PushButton(w_, "Run", kRunRect, true, focus_.current() == kIdRun, activated)) clicked = kIdRun;
        if (activated) focus_.Set(kIdRun);
        if (PushButton(w_, "Exit", kExitRect, false, focus_.current() == kIdExit, activated)) clicked = kIdExit;
        if (activated) focus_.Set(kIdExit);
        DrawBitmap();
        w_.EndFrame();
        if (clicked == 0) return false;
        input = InputOf(clicked);
        return true;
    }

private:
    static LauncherInput InputOf(int id) {
        switch (id) {
        case kIdSetup: return LauncherInput::SetupButton;
        case kIdExit: return LauncherInput::ExitButton;
        default: return LauncherInput::RunButton;
        }
    }

    // A static picture shows its bitmap at the bitmap's own size (grown with
    // the resolution), from the control's top-left corner.
    void DrawBitmap() {
        if (!bitmap_) return;
        const float scale = w_.metrics().dpiScale;
        const ImVec2 at = w_.Pos(kBitmapRect);
        w_.DrawPicture(bitmap_, SDL_Rect{int(at.x), int(at.y), int(float(resources::kLauncherBitmapWidth) * scale),
                                         int(float(resources::kLauncherBitmapHeight) * scale)});
    }

    DialogWindow& w_;
    FocusRing focus_;
    SDL_Texture* bitmap_;
};

// Where every window is the one canvas the strip closes while the setup
// dialog is open and opens again after it; on a desktop the dialog opens
// above the strip.
bool SetupAboveStrip() { return !PlatformTraits().oneCanvas; }

// The strip's modal loop; the setup dialog runs nested in it, or, where it
// cannot open above the strip, OpenSetup is returned for the caller to run it.
LauncherAction RunStripWindow(const graphics::Caps& caps, SetupChoices& choices, const SetupServices& services,
                              const Metrics& metrics, DialogSession& session) {
    DialogWindow window(kLauncherTitle, kStripWidth, kStripHeight, metrics, session);
    if (!window.Usable()) return LauncherAction::Run;
    LauncherView view(window);
    LauncherInput input{};
    view.Draw(input);
    window.ShowInFront();
    for (;;) {
        LauncherAction action = LauncherAction::None;
        SDL_Event e;
        for (bool wait = true; action == LauncherAction::None && NextEvent(e, wait); wait = false) {
            if (e.type == SDL_QUIT) {
                session.RequestQuit();
                action = LauncherProc(LauncherInput::Close);
            } else if (session.ForDialog(e, window.Id()) && view.Handle(e, input)) {
                action = LauncherProc(input);
            }
        }
        if (action == LauncherAction::None && view.Draw(input)) action = LauncherProc(input);
        if (action == LauncherAction::Run || action == LauncherAction::Exit) return action;
        if (action == LauncherAction::OpenSetup) {
            if (!SetupAboveStrip()) return action;
            RunSetup(caps, choices, services, metrics, session);
            window.MakeCurrent();
            // Whatever reached the strip while the dialog was open is dropped.
            SDL_PumpEvents();
            SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
        }
    }
}

LauncherAction RunStrip(const graphics::Caps& caps, SetupChoices& choices, const SetupServices& services,
                        const Metrics& metrics, DialogSession& session) {
    for (;;) {
        const LauncherAction action = RunStripWindow(caps, choices, services, metrics, session);
        if (action != LauncherAction::OpenSetup) return action;
        RunSetup(caps, choices, services, metrics, session);
        // Whatever reached the canvas while the dialog was open is dropped.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
    }
}

}  // namespace

void ShowRefusal(const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, kRefusalTitle, text, nullptr);
}

LauncherOutcome RunLauncher(const graphics::Caps& caps, const SetupServices& services) {
    DialogSession session;
    // Closing a dialog, the last window there is for now, must not turn into
    // a request to end the program.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The dialogs' software renderer hands its pixels straight to the window
    // system. SDL decides this once, at the first window surface, for every
    // later window too: through an OpenGL texture it would load a graphics
    // driver for the dialogs and bind the show's software device to it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const Metrics metrics = MeasureUiFont();
    LauncherOutcome outcome;
    outcome.action = RunStrip(caps, outcome.choices, services, metrics, session);
    SDL_ResetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE);
    // The dialogs are gone: nothing they were sent may reach the show.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (session.QuitRequested()) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    return outcome;
}

}  // namespace app::platform
