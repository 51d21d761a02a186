// What the launcher strip and the setup dialog share on screen: dialog
// units of the UI font, the routing of events to the dialog on top, one
// borderless dialog window with its own ImGui context, the flat controls
// drawn in it, and the wait for the next event. Window-system layer only.
//
// Sections: dialog units · the dialogs of one run · keys · the dialog
// window · controls · waiting for events.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "resources/bitmap.h"

namespace app::platform {

// --- Dialog units ---------------------------------------------------------------

// The dialogs are laid out in dialog units of their font, 8-point "MS Sans
// Serif": a unit is a quarter of the font's average character width across
// and an eighth of its height down. Both come from the installed face that
// stands for it, at the desktop's resolution, so the dialogs grow with it.
struct Metrics {
    std::string fontPath;
    int charWidth = 6;    // at 96 dots per inch
    int charHeight = 13;
    float dpiScale = 1.0f;
};

struct DluRect {
    int x, y, w, h;
};

Metrics MeasureUiFont();

inline int DluToPixelsX(const Metrics& m, int dlu) { return (dlu * m.charWidth + 2) / 4; }
inline int DluToPixelsY(const Metrics& m, int dlu) { return (dlu * m.charHeight + 4) / 8; }

// --- The dialogs of one run -------------------------------------------------------

// What the dialogs of one launcher run share: the windows now open, the
// strip first, and whether the window system asked the program to end while
// one of them ran (passed on once they are gone).
class DialogSession {
public:
    void Opened(Uint32 id) { open_.push_back(id); }
    void Closed(Uint32 id) { std::erase(open_, id); }

    // Whether the event belongs to the dialog on top, `id`. The keyboard goes
    // to it whichever of the dialogs the window system still counts as
    // focused: the one below is disabled while it runs, and the window system
    // may name the new window a moment after it took the keys.
    bool ForDialog(const SDL_Event& e, Uint32 id) const;

    void RequestQuit() { quitRequested_ = true; }
    bool QuitRequested() const { return quitRequested_; }

private:
    std::vector<Uint32> open_;
    bool quitRequested_ = false;
};

// --- Keys ----------------------------------------------------------------------------

// What a dialog's window reports that is not for ImGui to handle.
enum class DialogKey { None, Tab, BackTab, Enter, Escape, Space, Up, Down };

DialogKey DialogKeyOf(const SDL_KeyboardEvent& key);

// --- The dialog window -------------------------------------------------------------

inline constexpr ImU32 kFace = IM_COL32(0xF0, 0xF0, 0xF0, 0xFF);
inline constexpr ImU32 kEdge = IM_COL32(0xAD, 0xAD, 0xAD, 0xFF);
inline constexpr ImU32 kText = IM_COL32(0x00, 0x00, 0x00, 0xFF);

// A borderless window, centred, with its own renderer and ImGui context. The
// context that was current before comes back when the window goes. While it
// exists, the session counts it among the open dialogs.
class DialogWindow {
public:
    DialogWindow(const char* title, int widthDlu, int heightDlu, const Metrics& metrics, DialogSession& session);
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    bool Usable() const { return backend_ && fontTexture_; }
    Uint32 Id() const { return SDL_GetWindowID(window_); }
    void MakeCurrent() { ImGui::SetCurrentContext(context_); }

    // Shows the window in front once its first picture is there.
    void ShowInFront();
    void PassToImGui(const SDL_Event& e);
    void BeginFrame();
    void EndFrame();

    // A picture copied pixel for pixel over this frame's controls.
    void DrawPicture(SDL_Texture* texture, const SDL_Rect& place) { pictures_.push_back({texture, place}); }

    ImVec2 Pos(const DluRect& r) const {
        return ImVec2(float(DluToPixelsX(metrics_, r.x)), float(DluToPixelsY(metrics_, r.y)));
    }
    ImVec2 Size(const DluRect& r) const {
        return ImVec2(float(DluToPixelsX(metrics_, r.w)), float(DluToPixelsY(metrics_, r.h)));
    }
    const Metrics& metrics() const { return metrics_; }

    // A texture of the bitmap, owned by the window.
    SDL_Texture* Texture(const resources::Bitmap& bitmap);

private:
    void SetUpImGui();

    Metrics metrics_;
    DialogSession& session_;
    ImGuiContext* previous_ = nullptr;
    ImGuiContext* context_ = nullptr;
    bool videoRef_ = false;
    bool backend_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* fontTexture_ = nullptr;
    std::vector<SDL_Texture*> textures_;
    struct Picture {
        SDL_Texture* texture;
        SDL_Rect place;
    };
    std::vector<Picture> pictures_;
};

// --- Controls ----------------------------------------------------------------------

// The keyboard focus among a dialog's tab stops, in tab order.
class FocusRing {
public:
    explicit FocusRing(std::vector<int> ids, int first) : ids_(std::move(ids)), current_(first) {}
    int current() const { return current_; }
    void Set(int id) { current_ = id; }
    // Moves to the next (or previous) tab stop that `enabled` accepts.
    template <class Enabled>
    void Move(bool back, Enabled enabled) {
        auto it = std::find(ids_.begin(), ids_.end(), current_);
        size_t i = it == ids_.end() ? 0 : size_t(it - ids_.begin());
        for (size_t step = 0; step < ids_.size(); ++step) {
            i = back ? (i + ids_.size() - 1) % ids_.size() : (i + 1) % ids_.size();
            if (enabled(ids_[i])) {
                current_ = ids_[i];
                return;
            }
        }
    }

private:
    std::vector<int> ids_;
    int current_;
};

// The dotted focus rectangle inside a focused control.
void DrawFocus(const ImVec2& min, const ImVec2& max, float inset);

// A flat push button; the default one has a stronger frame. True when clicked.
bool PushButton(DialogWindow& w, const char* text, const DluRect& r, bool isDefault, bool focused, bool& activated);

void Label(DialogWindow& w, const char* text, const DluRect& r, bool disabled = false);

// --- Waiting for events ---------------------------------------------------------------

// Waits a little for the next event, so that an idle dialog does not spin.
// Polled: SDL's blocking wait remembers a window to wake, and a wake-up
// sent after that dialog's window is gone ends the process with an X error.
bool NextEvent(SDL_Event& e, bool wait);

}  // namespace app::platform
