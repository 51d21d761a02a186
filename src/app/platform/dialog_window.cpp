/*
 * Sizes dialogs from the measured UI font, then opens borderless SDL windows and draws ImGui
 * frames of flat controls in them. A window takes its metrics and a shared session at
 * construction, and the session uses the ids of open windows to decide which dialog gets an event.
 * A frame runs from BeginFrame through the control functions to EndFrame, which presents it.
 * ImGui's current context is global, so a window selects its own before it takes an event or
 * begins a frame, and its destructor puts the earlier one back.
 */
#include "app/platform/dialog_window.h"

#include <SDL_ttf.h>
#include <nb_imgui_sdl_backend.h>

#include <cmath>
#include <utility>

#include "app/platform/imgui_renderer.h"
#include "app/platform/sdl_event_window.h"
#include "graphics/device.h"

namespace app::platform {

// --- Dialog units ---------------------------------------------------------------

namespace {

constexpr float kClassicDpi = 96.0f;
constexpr int kFontPoints = 8;
constexpr const char* kUiFontPattern = "MS Sans Serif,Microsoft Sans Serif,Arial";

// Asks display 0 only and uses its horizontal value for both directions. The negated comparison
// sends NaN, as well as anything below 96, to the classic value.
float DesktopDpi() {
    float diagonal = 0, horizontal = 0, vertical = 0;
    if (SDL_GetDisplayDPI(0, &diagonal, &horizontal, &vertical) != 0 || !(horizontal >= kClassicDpi))
        return kClassicDpi;
    return horizontal;
}

}  // namespace

// Fills in estimates first, so a failure at any later step still returns usable numbers. At 120
// dpi the scale is round(5.0) / 4 = 1.25, which estimates a character as 8 by 16 pixels; at 100
// dpi the scale stays 1.0.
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
        // Dividing by 26 gives twice the average letter width, and adding 1 before halving rounds
        // it: 350 pixels give 13, then 14 / 2 = 7.
        int width = 0;
        // The average width as the dialog manager takes it: the 52 letters,
        // rounded to a whole pixel.
        if (TTF_SizeText(font, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &width, nullptr) == 0)
            m.charWidth = std::max(1, (width / 26 + 1) / 2);
        // SDL_ttf reports the descent as a negative number, so subtracting it adds the part below
        // the baseline: 11 - (-2) = 13.
        m.charHeight = std::max(1, TTF_FontAscent(font) - TTF_FontDescent(font));
        TTF_CloseFont(font);
    }
    TTF_Quit();
    return m;
}

// --- The dialogs of one run -------------------------------------------------------

namespace {

bool IsKeyboardEvent(const SDL_Event& e) {
    return e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT || e.type == SDL_TEXTEDITING;
}

}  // namespace

// An event for this window passes at once, and mouse or window events for another one are refused.
// Keyboard events also pass when their target is 0 or any dialog in open_, but not when it is a
// window the session doesn't list.
bool DialogSession::ForDialog(const SDL_Event& e, Uint32 id) const {
    const Uint32 target = WindowIdOf(e);
    if (target == id) return true;
    if (!IsKeyboardEvent(e)) return false;
    return target == 0 || std::find(open_.begin(), open_.end(), target) != open_.end();
}

// --- Keys ----------------------------------------------------------------------------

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

// --- The dialog window -------------------------------------------------------------

namespace {
constexpr ImU32 kButtonFace = IM_COL32(0xE1, 0xE1, 0xE1, 0xFF);
constexpr ImU32 kButtonHover = IM_COL32(0xE5, 0xF1, 0xFB, 0xFF);
constexpr ImU32 kButtonDown = IM_COL32(0xCC, 0xE4, 0xF7, 0xFF);
constexpr ImU32 kDarkEdge = IM_COL32(0x64, 0x64, 0x64, 0xFF);
constexpr ImU32 kDefaultEdge = IM_COL32(0x00, 0x78, 0xD7, 0xFF);
constexpr ImU32 kGrayText = IM_COL32(0x6D, 0x6D, 0x6D, 0xFF);
constexpr ImU32 kWhite = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
// A list's chosen entry, and the one under the mouse.
constexpr ImU32 kSelection = IM_COL32(0x00, 0x78, 0xD7, 0xFF);
constexpr ImU32 kSelectionHover = IM_COL32(0xCC, 0xE8, 0xFF, 0xFF);
}  // namespace

// Each step needs the one before it, and a failure returns early with the later members still null
// or false. Usable() then reports false and the destructor undoes only what was done, so callers
// must check Usable() before drawing. Fonts are added in SetUpImGui before the atlas becomes a
// texture.
DialogWindow::DialogWindow(const char* title, int widthDlu, int heightDlu, const Metrics& metrics,
                           DialogSession& session)
    : metrics_(metrics), session_(session) {
    // Read before the first early return, because the destructor restores it in every case.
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
    session_.Opened(Id());
}

// Releases in dependency order. The id is read while the window exists, the backend shuts down
// with its own context current, and textures go before the renderer, since SDL frees a renderer's
// remaining textures along with it.
DialogWindow::~DialogWindow() {
    if (window_) session_.Closed(Id());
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

void DialogWindow::ShowInFront() {
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
}

void DialogWindow::PassToImGui(const SDL_Event& e) {
    MakeCurrent();
    ImGui_ImplSDL2_ProcessEvent(&e);
}

// The backend's new frame updates the display size that ImGui::NewFrame and the full-size window
// below rely on. ImGui's own keyboard navigation is switched off, so callers pass the focus to the
// controls themselves.
void DialogWindow::BeginFrame() {
    MakeCurrent();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
}

void DialogWindow::EndFrame() {
    // The thin border of a pop-up dialog.
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::GetWindowDrawList()->AddRect(ImVec2(0, 0), size, kDarkEdge);
    ImGui::End();
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer_, 0xF0, 0xF0, 0xF0, 0xFF);
    SDL_RenderClear(renderer_);
    RenderImGuiDrawData(renderer_, ImGui::GetDrawData());
    // Copied after ImGui's output so that pictures lie on top. The list is then emptied, so a
    // picture must be queued again for each frame.
    for (const Picture& p : pictures_) SDL_RenderCopy(renderer_, p.texture, nullptr, &p.place);
    pictures_.clear();
    SDL_RenderPresent(renderer_);
}

// Returns null for an empty bitmap or an SDL failure. Each success adds another texture that lives
// until the window goes, so call it once per bitmap and not once per frame.
SDL_Texture* DialogWindow::Texture(const resources::Bitmap& bitmap) {
    if (bitmap.pixels.empty()) return nullptr;
    // The surface borrows the bitmap's pixels, in rows of width * 4 bytes without padding. The
    // texture gets its own copy, so neither surface nor bitmap is needed afterwards.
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

void DialogWindow::SetUpImGui() {
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files.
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
    const std::pair<ImGuiCol, ImU32> colours[] = {
        {ImGuiCol_WindowBg, kFace},          {ImGuiCol_PopupBg, kWhite},
        {ImGuiCol_Border, kEdge},            {ImGuiCol_Text, kText},
        {ImGuiCol_TextDisabled, kGrayText},  {ImGuiCol_FrameBg, kWhite},
        {ImGuiCol_FrameBgHovered, kWhite},   {ImGuiCol_FrameBgActive, kWhite},
        {ImGuiCol_Button, kButtonFace},      {ImGuiCol_ButtonHovered, kButtonHover},
        {ImGuiCol_ButtonActive, kButtonDown}, {ImGuiCol_CheckMark, kText},
        {ImGuiCol_Header, kSelection},       {ImGuiCol_HeaderHovered, kSelectionHover},
        {ImGuiCol_HeaderActive, kSelection},
    };
    for (const auto& [slot, colour] : colours) style.Colors[slot] = ImGui::ColorConvertU32ToFloat4(colour);
}

// --- Controls ----------------------------------------------------------------------

void DrawFocus(const ImVec2& min, const ImVec2& max, float inset) {
    // One-pixel dots on every second pixel, along both edges at once. With min.x 10, max.x 60 and
    // inset 3, the dots across start at 13 and end at 55.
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

// `activated` turns true in the frame the mouse goes down, the result only on release over the
// button, so a caller can move the focus at the press. Each call overwrites `activated`; read it
// before drawing the next button.
bool PushButton(DialogWindow& w, const char* text, const DluRect& r, bool isDefault, bool focused, bool& activated) {
    ImGui::SetCursorPos(w.Pos(r));
    const bool clicked = ImGui::Button(text, w.Size(r));
    activated = ImGui::IsItemActivated();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    if (isDefault) ImGui::GetWindowDrawList()->AddRect(min, max, kDefaultEdge, 0, 0, 2.0f);
    if (focused) DrawFocus(min, max, 3.0f * w.metrics().dpiScale);
    return clicked;
}

void Label(DialogWindow& w, const char* text, const DluRect& r, bool disabled) {
    ImGui::SetCursorPos(w.Pos(r));
    // Disabled text goes through a format function, so "%s" keeps a percent sign in it literal.
    if (disabled)
        ImGui::TextDisabled("%s", text);
    else
        ImGui::TextUnformatted(text);
}

// --- Waiting for events ---------------------------------------------------------------

bool NextEvent(SDL_Event& e, bool wait) {
    // With `wait`, polls four times with 10 ms after each miss, so it gives up after about 40 ms
    // and the caller can draw again. Without it, one poll serves to drain events already queued.
    for (int round = 0; round < (wait ? 4 : 1); ++round) {
        if (SDL_PollEvent(&e) == 1) return true;
        if (wait) SDL_Delay(10);
    }
    return false;
}

}  // namespace app::platform
