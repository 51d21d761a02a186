#include "app/platform/setup_view.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace app::platform {

namespace {

// The controls that take the focus, in tab order. 0 stands for none.
enum SetupId { kIdOk = 1, kIdCancel, kIdGraphic, kIdDevice, kIdRate, kIdCulling, kIdLowQuality, kIdEax };

constexpr DluRect kOkRect{6, 68, 50, 14}, kCancelRect{215, 69, 50, 14};
constexpr DluRect kGraphicRect{7, 15, 86, 64}, kDeviceRect{103, 15, 162, 64}, kRateRect{7, 44, 86, 64};
constexpr DluRect kCullingRect{107, 46, 37, 10}, kLowQualityRect{147, 46, 81, 10}, kEaxRect{235, 46, 28, 10};
constexpr DluRect kDeviceLabel{103, 5, 46, 8}, kRateLabel{7, 35, 40, 8}, kGraphicLabel{7, 4, 46, 8};
constexpr DluRect kAdvancedGroup{103, 35, 162, 24}, kVersionLabel{97, 70, 76, 9};
constexpr int kSetupWidth = 272, kSetupHeight = 85;

// The build's version, under the product name.
constexpr const char* kVersionText = "Nimbravale   " NIMBRA_VERSION;

// The dialog's controls over a SetupDialog: the focus and the keys as a
// dialog manager handles them, the three drop-down lists with their edit
// fields, and OK and Cancel carried out once a frame is drawn.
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
        Label(w_, kVersionText, kVersionLabel, true);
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

}  // namespace

void RunSetup(const graphics::Caps& caps, SetupChoices& choices, const SetupServices& services,
              const Metrics& metrics, DialogSession& session) {
    SetupDialog dialog(caps, services);
    DialogWindow window(kSetupTitle, kSetupWidth, kSetupHeight, metrics, session);
    if (!window.Usable()) return;
    SetupView view(window, dialog, choices);
    view.Draw();
    window.ShowInFront();
    while (!dialog.Ended()) {
        SDL_Event e;
        for (bool wait = true; !dialog.Ended() && NextEvent(e, wait); wait = false) {
            if (e.type == SDL_QUIT) {
                session.RequestQuit();
                dialog.Cancel();
            } else if (session.ForDialog(e, window.Id())) {
                view.Handle(e);
            }
            // Events of the strip wait: the dialog is modal.
        }
        if (!dialog.Ended()) view.Draw();
    }
}

}  // namespace app::platform
