#include "app/launcher_view.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/imgui_renderer.h"
#include "graphics/device.h"
#include "app/sdl_event_window.h"
#include "resources/bitmap.h"
#include "sound/sound_system.h"

namespace app::platform {

namespace {

// --- Dialog units ------------------------------------------------------------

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

constexpr float kClassicDpi = 96.0f;
constexpr int kFontPoints = 8;
constexpr const char* kUiFontPattern = "MS Sans Serif,Microsoft Sans Serif,Arial";

float DesktopDpi() {
    float diagonal = 0, horizontal = 0, vertical = 0;
    if (SDL_GetDisplayDPI(0, &diagonal, &horizontal, &vertical) != 0 || !(horizontal >= kClassicDpi))
        return kClassicDpi;
    return horizontal;
}

Metrics MeasureUiFont() {
    Metrics m;
    const float dpi = DesktopDpi();
    // In quarter steps, so that the bitmap keeps whole pixels at the classic
    // resolution and near it.
    m.dpiScale = std::max(1.0f, std::round(dpi / kClassicDpi * 4.0f) / 4.0f);
    m.fontPath = graphics::FindFontPath({.face = kUiFontPattern});
    m.charWidth = int(6 * m.dpiScale + 0.5f);
    m.charHeight = int(13 * m.dpiScale + 0.5f);
    if (m.fontPath.empty() || TTF_Init() != 0) return m;
    if (TTF_Font* font = TTF_OpenFontDPI(m.fontPath.c_str(), kFontPoints, unsigned(dpi), unsigned(dpi))) {
        int width = 0;
        // The average width as the dialog manager takes it: the 52 letters,
        // rounded to a whole pixel.
        if (TTF_SizeText(font, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &width, nullptr) == 0)
            m.charWidth = std::max(1, (width / 26 + 1) / 2);
        m.charHeight = std::max(1, TTF_FontAscent(font) - TTF_FontDescent(font));
        TTF_CloseFont(font);
    }
    TTF_Quit();
    return m;
}

int DluToPixelsX(const Metrics& m, int dlu) { return (dlu * m.charWidth + 2) / 4; }
int DluToPixelsY(const Metrics& m, int dlu) { return (dlu * m.charHeight + 4) / 8; }

// --- Events -------------------------------------------------------------------


// The windows of the dialogs now open, the strip first.
std::vector<Uint32> openDialogs;

bool IsKeyboardEvent(const SDL_Event& e) {
    return e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT || e.type == SDL_TEXTEDITING;
}

// Whether the event belongs to the dialog on top, `id`. The keyboard goes to
// it whichever of the dialogs the window system still counts as focused: the
// one below is disabled while it runs, and the window system may name the
// new window a moment after it took the keys.
bool ForDialog(const SDL_Event& e, Uint32 id) {
    const Uint32 target = WindowIdOf(e);
    if (target == id) return true;
    if (!IsKeyboardEvent(e)) return false;
    return target == 0 || std::find(openDialogs.begin(), openDialogs.end(), target) != openDialogs.end();
}

// What a dialog's window reports that is not for ImGui to handle.
enum class DialogKey { None, Tab, BackTab, Enter, Escape, Space, Up, Down };

DialogKey DialogKeyOf(const SDL_KeyboardEvent& key) {
    switch (key.keysym.sym) {
    case SDLK_TAB: return (key.keysym.mod & KMOD_SHIFT) ? DialogKey::BackTab : DialogKey::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return DialogKey::Enter;
    case SDLK_ESCAPE: return DialogKey::Escape;
    case SDLK_SPACE: return DialogKey::Space;
    case SDLK_UP: return DialogKey::Up;
    case SDLK_DOWN: return DialogKey::Down;
    default: return DialogKey::None;
    }
}

// --- One dialog window ----------------------------------------------------------

constexpr ImU32 kFace = IM_COL32(0xF0, 0xF0, 0xF0, 0xFF);
constexpr ImU32 kButtonFace = IM_COL32(0xE1, 0xE1, 0xE1, 0xFF);
constexpr ImU32 kButtonHover = IM_COL32(0xE5, 0xF1, 0xFB, 0xFF);
constexpr ImU32 kButtonDown = IM_COL32(0xCC, 0xE4, 0xF7, 0xFF);
constexpr ImU32 kEdge = IM_COL32(0xAD, 0xAD, 0xAD, 0xFF);
constexpr ImU32 kDarkEdge = IM_COL32(0x64, 0x64, 0x64, 0xFF);
constexpr ImU32 kDefaultEdge = IM_COL32(0x00, 0x78, 0xD7, 0xFF);
constexpr ImU32 kText = IM_COL32(0x00, 0x00, 0x00, 0xFF);
constexpr ImU32 kGrayText = IM_COL32(0x6D, 0x6D, 0x6D, 0xFF);
constexpr ImU32 kWhite = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);

// A borderless window, centred, with its own renderer and ImGui context. The
// context that was current before comes back when the window goes.
class DialogWindow {
public:
    DialogWindow(const char* title, int widthDlu, int heightDlu, const Metrics& metrics) : metrics_(metrics) {
        previous_ = ImGui::GetCurrentContext();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        videoRef_ = true;
        window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   DluToPixelsX(metrics, widthDlu), DluToPixelsY(metrics, heightDlu),
                                   SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
        if (!window_) return;
        // A few hundred pixels of flat controls: SDL's own software renderer
        // draws them without loading a graphics driver for a moment.
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return;
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        SetUpImGui();
        backend_ = ImGui_ImplSDL2_InitForSDLRenderer(window_);
        fontTexture_ = CreateImGuiFontTexture(renderer_);
        openDialogs.push_back(Id());
    }

    ~DialogWindow() {
        if (window_) std::erase(openDialogs, Id());
        for (SDL_Texture* t : textures_) SDL_DestroyTexture(t);
        if (context_) {
            ImGui::SetCurrentContext(context_);
            if (backend_) ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext(context_);
        }
        if (fontTexture_) SDL_DestroyTexture(fontTexture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (videoRef_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ImGui::SetCurrentContext(previous_);
    }
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    bool Usable() const { return backend_ && fontTexture_; }
    Uint32 Id() const { return SDL_GetWindowID(window_); }
    void MakeCurrent() { ImGui::SetCurrentContext(context_); }

    // Shows the window in front once its first picture is there.
    void ShowInFront() {
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
    }

    void PassToImGui(const SDL_Event& e) {
        MakeCurrent();
        ImGui_ImplSDL2_ProcessEvent(&e);
    }

    void BeginFrame() {
        MakeCurrent();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##dialog", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
    }

    void EndFrame() {
        // The thin border of a pop-up dialog.
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::GetWindowDrawList()->AddRect(ImVec2(0, 0), size, kDarkEdge);
        ImGui::End();
        ImGui::Render();
        SDL_SetRenderDrawColor(renderer_, 0xF0, 0xF0, 0xF0, 0xFF);
        SDL_RenderClear(renderer_);
        RenderImGuiDrawData(renderer_, ImGui::GetDrawData());
        for (const Picture& p : pictures_) SDL_RenderCopy(renderer_, p.texture, nullptr, &p.place);
        pictures_.clear();
        SDL_RenderPresent(renderer_);
    }

    // A picture copied pixel for pixel over this frame's controls.
    void DrawPicture(SDL_Texture* texture, const SDL_Rect& place) { pictures_.push_back({texture, place}); }

    ImVec2 Pos(const DluRect& r) const { return ImVec2(float(DluToPixelsX(metrics_, r.x)), float(DluToPixelsY(metrics_, r.y))); }
    ImVec2 Size(const DluRect& r) const { return ImVec2(float(DluToPixelsX(metrics_, r.w)), float(DluToPixelsY(metrics_, r.h))); }
    const Metrics& metrics() const { return metrics_; }

    // A texture of the bitmap, owned by the window.
    SDL_Texture* Texture(const resources::Bitmap& bitmap) {
        if (bitmap.pixels.empty()) return nullptr;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(bitmap.pixels.data()),
                                                                  bitmap.width, bitmap.height, 32, bitmap.width * 4,
                                                                  SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return nullptr;
        SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
        SDL_FreeSurface(surface);
        if (!texture) return nullptr;
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);   // an opaque picture
        textures_.push_back(texture);
        return texture;
    }

private:
    void SetUpImGui() {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImFont* font = nullptr;
        if (!metrics_.fontPath.empty())
            font = io.Fonts->AddFontFromFileTTF(metrics_.fontPath.c_str(), float(metrics_.charHeight));
        if (!font) io.Fonts->AddFontDefault();
        ImGuiStyle& style = ImGui::GetStyle();
        ImGui::StyleColorsLight(&style);
        style.WindowPadding = ImVec2(0, 0);
        style.WindowBorderSize = 0;
        style.WindowRounding = 0;
        style.FrameRounding = 0;
        style.PopupRounding = 0;
        style.PopupBorderSize = 1;
        style.FrameBorderSize = 1;   // flat controls: one line round each
        style.ItemSpacing = ImVec2(0, 0);
        style.FramePadding = ImVec2(3.0f * metrics_.dpiScale, 3.0f * metrics_.dpiScale);
        style.Colors[ImGuiCol_WindowBg] = ImGui::ColorConvertU32ToFloat4(kFace);
        style.Colors[ImGuiCol_PopupBg] = ImGui::ColorConvertU32ToFloat4(kWhite);
        style.Colors[ImGuiCol_Border] = ImGui::ColorConvertU32ToFloat4(kEdge);
        style.Colors[ImGuiCol_Text] = ImGui::ColorConvertU32ToFloat4(kText);
        style.Colors[ImGuiCol_TextDisabled] = ImGui::ColorConvertU32ToFloat4(kGrayText);
        style.Colors[ImGuiCol_FrameBg] = ImGui::ColorConvertU32ToFloat4(kWhite);
        style.Colors[ImGuiCol_FrameBgHovered] = ImGui::ColorConvertU32ToFloat4(kWhite);
        style.Colors[ImGuiCol_FrameBgActive] = ImGui::ColorConvertU32ToFloat4(kWhite);
        style.Colors[ImGuiCol_Button] = ImGui::ColorConvertU32ToFloat4(kButtonFace);
        style.Colors[ImGuiCol_ButtonHovered] = ImGui::ColorConvertU32ToFloat4(kButtonHover);
        style.Colors[ImGuiCol_ButtonActive] = ImGui::ColorConvertU32ToFloat4(kButtonDown);
        style.Colors[ImGuiCol_CheckMark] = ImGui::ColorConvertU32ToFloat4(kText);
        style.Colors[ImGuiCol_Header] = ImGui::ColorConvertU32ToFloat4(IM_COL32(0x00, 0x78, 0xD7, 0xFF));
        style.Colors[ImGuiCol_HeaderHovered] = ImGui::ColorConvertU32ToFloat4(IM_COL32(0xCC, 0xE8, 0xFF, 0xFF));
        style.Colors[ImGuiCol_HeaderActive] = ImGui::ColorConvertU32ToFloat4(IM_COL32(0x00, 0x78, 0xD7, 0xFF));
    }

    Metrics metrics_;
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

// --- Controls -------------------------------------------------------------------

// The keyboard focus among a dialog's tab stops, in template order.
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
void DrawFocus(const ImVec2& min, const ImVec2& max, float inset) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 a(min.x + inset, min.y + inset), b(max.x - inset, max.y - inset);
    for (float x = a.x; x < b.x; x += 2) {
        draw->AddRectFilled(ImVec2(x, a.y), ImVec2(x + 1, a.y + 1), kText);
        draw->AddRectFilled(ImVec2(x, b.y - 1), ImVec2(x + 1, b.y), kText);
    }
    for (float y = a.y; y < b.y; y += 2) {
        draw->AddRectFilled(ImVec2(a.x, y), ImVec2(a.x + 1, y + 1), kText);
        draw->AddRectFilled(ImVec2(b.x - 1, y), ImVec2(b.x, y + 1), kText);
    }
}

// A flat push button; the default one has a stronger frame. True when clicked.
bool PushButton(DialogWindow& w, const char* text, const DluRect& r, bool isDefault, bool focused, bool& activated) {
    ImGui::SetCursorPos(w.Pos(r));
    const bool clicked = ImGui::Button(text, w.Size(r));
    activated = ImGui::IsItemActivated();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    if (isDefault) ImGui::GetWindowDrawList()->AddRect(min, max, kDefaultEdge, 0, 0, 2.0f);
    if (focused) DrawFocus(min, max, 3.0f * w.metrics().dpiScale);
    return clicked;
}

void Label(DialogWindow& w, const char* text, const DluRect& r, bool disabled = false) {
    ImGui::SetCursorPos(w.Pos(r));
    if (disabled)
        ImGui::TextDisabled("%s", text);
    else
        ImGui::TextUnformatted(text);
}

// --- The setup dialog -------------------------------------------------------------

enum SetupId { kIdOk = 1, kIdCancel = 2, kIdGraphic = 1006, kIdDevice = 1007, kIdRate = 1008,
               kIdCulling = 1011, kIdLowQuality = 1013, kIdEax = 1014 };

constexpr DluRect kOkRect{6, 68, 50, 14}, kCancelRect{215, 69, 50, 14};
constexpr DluRect kGraphicRect{7, 15, 86, 64}, kDeviceRect{103, 15, 162, 64}, kRateRect{7, 44, 86, 64};
constexpr DluRect kCullingRect{107, 46, 37, 10}, kLowQualityRect{147, 46, 81, 10}, kEaxRect{235, 46, 28, 10};
constexpr DluRect kDeviceLabel{103, 5, 46, 8}, kRateLabel{7, 35, 40, 8}, kGraphicLabel{7, 4, 46, 8};
constexpr DluRect kAdvancedGroup{103, 35, 162, 24}, kVersionLabel{97, 70, 76, 9};
constexpr int kSetupWidth = 272, kSetupHeight = 85;

// Whether the platform was asked to end the program while a dialog ran.
bool quitRequested = false;

class SetupView {
public:
    SetupView(DialogWindow& window, SetupDialog& dialog, SetupChoices& choices)
        : w_(window), dialog_(dialog), choices_(choices),
          focus_({kIdOk, kIdCancel, kIdGraphic, kIdDevice, kIdRate, kIdCulling, kIdLowQuality, kIdEax}, kIdOk) {}

    void Handle(const SDL_Event& e) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return dialog_.Cancel();
        if (e.type == SDL_KEYDOWN && HandleKey(e.key)) return;
        // While an edit field takes the keys, no other control can be
        // pressed; ImGui lets go of the field only after the controls drawn
        // before it have missed the click. So a press outside the field lets
        // go of it first, and the click reaches what it was aimed at.
        if (e.type == SDL_MOUSEBUTTONDOWN && HasEditField(focus_.current()) && !InField(e.button.x, e.button.y)) {
            w_.MakeCurrent();
            ImGui::ClearActiveID();
        }
        w_.PassToImGui(e);
    }

    void Draw() {
        w_.BeginFrame();
        SetupForm& form = dialog_.form;
        bool activated = false;
        if (PushButton(w_, "OK", kOkRect, true, focus_.current() == kIdOk, activated)) pending_ = kIdOk;
        if (activated) Focus(kIdOk);
        if (PushButton(w_, "Cancel", kCancelRect, false, focus_.current() == kIdCancel, activated)) pending_ = kIdCancel;
        if (activated) Focus(kIdCancel);
        // All three lists are drop-down lists with an edit field.
        DrawEditList(kIdGraphic, kGraphicRect, form.graphicModes, form.graphicMode, form.GraphicModeShown(),
                     [&](const char* text) { form.TypeGraphicMode(text); }, [&](int i) { form.graphicMode = i; });
        DrawEditList(kIdDevice, kDeviceRect, form.soundDevices, form.soundDevice, form.SoundDeviceShown(),
                     [&](const char* text) { form.TypeSoundDevice(text); }, [&](int i) { form.soundDevice = i; });
        DrawEditList(kIdRate, kRateRect, form.rates, form.rate, form.rateText,
                     [&](const char* text) { form.TypeRate(text); }, [&](int i) { form.SelectRate(i); });
        DrawCheck(kIdCulling, "Culling", kCullingRect, form.culling, true);
        DrawCheck(kIdLowQuality, "eXtreme Low Quality", kLowQualityRect, form.lowQuality, true);
        Label(w_, "Sound Device", kDeviceLabel);
        Label(w_, "Music Mode", kRateLabel);
        Label(w_, "Graphic Mode", kGraphicLabel);
        DrawCheck(kIdEax, "EAX", kEaxRect, form.eax, form.eaxEnabled);
        DrawGroup("Advanced", kAdvancedGroup);
        Label(w_, "Nimbravale   1.0.9", kVersionLabel, true);
        w_.EndFrame();
        RunPending();
    }

private:
    bool Enabled(int id) const { return id != kIdEax || dialog_.form.eaxEnabled; }
    static bool HasEditField(int id) { return id == kIdGraphic || id == kIdDevice || id == kIdRate; }

    void Focus(int id) {
        // Leaving an edit field lets go of it; a control the mouse has just
        // taken up keeps hold of the click.
        if (HasEditField(focus_.current()) && id != focus_.current() && ImGui::GetActiveID() == focusedFieldId_)
            ImGui::ClearActiveID();
        if (HasEditField(id) && focus_.current() != id) editWantsFocus_ = id;
        focus_.Set(id);
    }

    bool HandleKey(const SDL_KeyboardEvent& key) {
        const DialogKey k = DialogKeyOf(key);
        SetupForm& form = dialog_.form;
        const int at = focus_.current();
        switch (k) {
        case DialogKey::Tab:
        case DialogKey::BackTab: {
            FocusRing next = focus_;
            next.Move(k == DialogKey::BackTab, [this](int id) { return Enabled(id); });
            w_.MakeCurrent();
            Focus(next.current());
            return true;
        }
        case DialogKey::Enter: pending_ = kIdOk; return true;   // the default button
        case DialogKey::Escape: pending_ = kIdCancel; return true;
        case DialogKey::Space:
            if (key.repeat) return !HasEditField(at);
            if (at == kIdOk || at == kIdCancel) pending_ = at;
            else if (at == kIdCulling) form.culling = !form.culling;
            else if (at == kIdLowQuality) form.lowQuality = !form.lowQuality;
            else if (at == kIdEax && form.eaxEnabled) form.eax = !form.eax;
            return !HasEditField(at);   // typed into the list's edit field
        case DialogKey::Up:
        case DialogKey::Down: {
            const int step = k == DialogKey::Up ? -1 : 1;
            if (at == kIdGraphic) Step(form.graphicMode, int(form.graphicModes.size()), step);
            else if (at == kIdDevice) Step(form.soundDevice, int(form.soundDevices.size()), step);
            else if (at == kIdRate) {
                int index = form.rate < 0 ? 1 : form.rate;
                Step(index, int(form.rates.size()), step);
                form.SelectRate(index);
            } else
                return false;
            // The edit field shows the new entry once it is taken up again.
            w_.MakeCurrent();
            ImGui::ClearActiveID();
            editWantsFocus_ = at;
            return true;
        }
        case DialogKey::None: return false;
        }
        return false;
    }

    static void Step(int& selection, int count, int step) {
        if (count == 0) return;
        selection = std::clamp(selection < 0 ? 0 : selection + step, 0, count - 1);
    }

    // A drop-down list with an edit field: the field shows `shown`, typing
    // into it calls `type`, the arrow opens the entries and picking one calls
    // `select`.
    template <class Type, class Select>
    void DrawEditList(int id, const DluRect& r, const std::vector<std::string>& entries, int selection,
                      const std::string& shown, Type type, Select select) {
        ImGui::PushID(id);
        const ImVec2 pos = w_.Pos(r), size = w_.Size(r);
        const float arrow = ImGui::GetFrameHeight();
        ImGui::SetCursorPos(pos);
        ImGui::SetNextItemWidth(size.x - arrow);
        if (editWantsFocus_ == id) {
            ImGui::SetKeyboardFocusHere();
            editWantsFocus_ = 0;
        }
        std::array<char, kEntryBufferSize> text{};
        std::strncpy(text.data(), shown.c_str(), text.size() - 1);
        if (ImGui::InputText("##edit", text.data(), text.size())) type(text.data());
        if (ImGui::IsItemActivated()) focus_.Set(id);
        if (focus_.current() == id) focusedFieldId_ = ImGui::GetItemID();
        const ImVec2 fieldMin = ImGui::GetItemRectMin();
        ImGui::SetCursorPos(ImVec2(pos.x + size.x - arrow, pos.y));
        if (ImGui::ArrowButton("##open", ImGuiDir_Down)) {
            Focus(id);
            ImGui::OpenPopup("##entries");
        }
        const ImVec2 fieldMax = ImGui::GetItemRectMax();
        ImGui::SetNextWindowPos(ImVec2(fieldMin.x, fieldMax.y));
        // The list drops down as far as the control's own height reaches.
        ImGui::SetNextWindowSizeConstraints(ImVec2(size.x, 0), ImVec2(size.x, size.y));
        if (ImGui::BeginPopup("##entries")) {
            for (int i = 0; i < int(entries.size()); ++i)
                if (ImGui::Selectable(entries[size_t(i)].c_str(), i == selection)) select(i);
            ImGui::EndPopup();
        }
        if (focus_.current() == id) {
            DrawFocus(fieldMin, fieldMax, 2.0f);
            focusedFieldMin_ = fieldMin;
            focusedFieldMax_ = ImVec2(fieldMin.x + size.x - arrow, fieldMax.y);
        }
        ImGui::PopID();
    }

    bool InField(int x, int y) const {
        return x >= focusedFieldMin_.x && x < focusedFieldMax_.x && y >= focusedFieldMin_.y && y < focusedFieldMax_.y;
    }

    void DrawCheck(int id, const char* text, const DluRect& r, bool& checked, bool enabled) {
        ImGui::PushID(id);
        ImGui::SetCursorPos(w_.Pos(r));
        if (!enabled) ImGui::BeginDisabled();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(4.0f * w_.metrics().dpiScale, 0));
        ImGui::Checkbox(text, &checked);
        ImGui::PopStyleVar(2);
        if (ImGui::IsItemActivated()) Focus(id);
        if (!enabled) ImGui::EndDisabled();
        if (focus_.current() == id && enabled) DrawFocus(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), -1.0f);
        ImGui::PopID();
    }

    void DrawGroup(const char* text, const DluRect& r) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 pos = w_.Pos(r), size = w_.Size(r);
        const float half = ImGui::GetFontSize() / 2;
        draw->AddRect(ImVec2(pos.x, pos.y + half), ImVec2(pos.x + size.x, pos.y + size.y), kEdge);
        const ImVec2 textSize = ImGui::CalcTextSize(text);
        const float textX = pos.x + float(DluToPixelsX(w_.metrics(), 4));
        draw->AddRectFilled(ImVec2(textX - 2, pos.y), ImVec2(textX + textSize.x + 2, pos.y + textSize.y), kFace);
        draw->AddText(ImVec2(textX, pos.y), kText, text);
    }

    void RunPending() {
        const int command = pending_;
        pending_ = 0;
        if (command == kIdOk) dialog_.Ok(choices_);
        else if (command == kIdCancel) dialog_.Cancel();
    }

    DialogWindow& w_;
    SetupDialog& dialog_;
    SetupChoices& choices_;
    FocusRing focus_;
    int pending_ = 0;
    int editWantsFocus_ = 0;   // the list whose edit field takes the keys next
    ImVec2 focusedFieldMin_, focusedFieldMax_;   // the focused list's edit field, last drawn
    ImGuiID focusedFieldId_ = 0;
};

// --- The launcher strip ---------------------------------------------------------

enum LauncherId { kIdRun = 3, kIdSetup = 1002, kIdExit = 1003 };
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

// --- The modal loops ------------------------------------------------------------

// Waits a little for the next event, so that an idle dialog does not spin.
// Polled: SDL's blocking wait remembers a window to wake, and a wake-up
// sent after that dialog's window is gone ends the process with an X error.
bool NextEvent(SDL_Event& e, bool wait) {
    for (int round = 0; round < (wait ? 4 : 1); ++round) {
        if (SDL_PollEvent(&e) == 1) return true;
        if (wait) SDL_Delay(10);
    }
    return false;
}

void ShowRefusal(const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, kRefusalTitle, text, nullptr);
}

void RunSetup(const graphics::Caps& caps, SetupChoices& choices, const Metrics& metrics) {
    SetupServices services;
    services.deviceDescriptions = [] { return sound::SoundSystem::DeviceDescriptions(); };
    services.probeReverb = [] { return sound::SoundSystem::ProbeReverb(); };
    services.showRefusal = ShowRefusal;
    SetupDialog dialog(caps, services);
    DialogWindow window(kSetupTitle, kSetupWidth, kSetupHeight, metrics);
    if (!window.Usable()) return;
    SetupView view(window, dialog, choices);
    view.Draw();
    window.ShowInFront();
    while (!dialog.Ended()) {
        SDL_Event e;
        for (bool wait = true; !dialog.Ended() && NextEvent(e, wait); wait = false) {
            if (e.type == SDL_QUIT) {
                quitRequested = true;
                dialog.Cancel();
            } else if (ForDialog(e, window.Id())) {
                view.Handle(e);
            }
            // Events of the strip wait: the dialog is modal.
        }
        if (!dialog.Ended()) view.Draw();
    }
}

LauncherAction RunStrip(const graphics::Caps& caps, SetupChoices& choices, const Metrics& metrics) {
    DialogWindow window(kLauncherTitle, kStripWidth, kStripHeight, metrics);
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
                quitRequested = true;
                action = LauncherProc(LauncherInput::Close);
            } else if (ForDialog(e, window.Id()) && view.Handle(e, input)) {
                action = LauncherProc(input);
            }
        }
        if (action == LauncherAction::None && view.Draw(input)) action = LauncherProc(input);
        if (action == LauncherAction::Run || action == LauncherAction::Exit) return action;
        if (action == LauncherAction::OpenSetup) {
            RunSetup(caps, choices, metrics);
            window.MakeCurrent();
            // Whatever reached the strip while the dialog was open is dropped.
            SDL_PumpEvents();
            SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
        }
    }
}

}  // namespace

LauncherAction RunLauncher(const graphics::Caps& caps, SetupChoices& choices) {
    quitRequested = false;
    // Closing a dialog, the last window there is for now, must not turn into
    // a request to end the program.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The dialogs' software renderer hands its pixels straight to the window
    // system. SDL decides this once, at the first window surface, for every
    // later window too: through an OpenGL texture it would load a graphics
    // driver for the dialogs and bind the show's software device to it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const Metrics metrics = MeasureUiFont();
    const LauncherAction action = RunStrip(caps, choices, metrics);
    SDL_ResetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE);
    // The dialogs are gone: nothing they were sent may reach the show.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (quitRequested) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    return action;
}

}  // namespace app::platform
