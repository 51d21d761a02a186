// The setup dialog's behaviour, apart from any window: the three lists and
// the switches it opens with, and what OK and Cancel do with them. A view
// shows `SetupForm`, lets the user change it, and sends the two commands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/types.h"
#include "sound/choices.h"

namespace app {

// The seven setup choices, as start-up hands them to graphics and sound:
// the four that shape the device and the three that open the output. Each
// half, its defaults and its bounds live in its own layer's plain types.
struct SetupChoices {
    graphics::DeviceChoices graphics;
    sound::SoundChoices sound;

    bool operator==(const SetupChoices&) const = default;
};
// Entries are formatted into a buffer of this size, terminator included.
inline constexpr size_t kEntryBufferSize = 256;

inline constexpr const char* kHardwareRefusal = "Hardware Mode Not Supported \n Try something else";
inline constexpr const char* kTnlRefusal = "T&L Not Supported \n Try something else";
inline constexpr const char* kRefusalTitle = "info";

// What the dialog asks of the sound layer and the window system.
struct SetupServices {
    std::function<std::vector<std::string>()> deviceDescriptions;   // entry n is device n
    std::function<bool()> probeReverb;                              // logs "No EAX" on failure
    std::function<void(const char* text)> showRefusal;              // modal message box "info"
};

// The controls' state. A selection of -1 means none.
struct SetupForm {
    std::vector<std::string> graphicModes;
    std::vector<std::string> soundDevices;
    std::vector<std::string> rates;
    int graphicMode = -1;
    int soundDevice = -1;
    int rate = -1;
    std::string rateText;   // the rate list's edit field
    // What was typed into the edit fields of the graphics mode and sound
    // device lists; shown while the list has no selection.
    std::string graphicModeText;
    std::string soundDeviceText;
    bool culling = false;
    bool lowQuality = false;
    bool eax = false;
    bool eaxEnabled = true;

    // The user picks an entry of the rate list, or types into its edit field
    // (which leaves the list without a selection).
    void SelectRate(int index);
    void TypeRate(std::string_view text);
    // Text typed into the edit field of the graphics mode or sound device
    // list selects the entry it names (letter case aside); text that names
    // none leaves the list without a selection, which OK takes as it stands:
    // the graphics mode unchanged, the default sound device.
    void TypeGraphicMode(std::string_view text);
    void TypeSoundDevice(std::string_view text);
    // What the edit field of the graphics mode or sound device list shows.
    const std::string& GraphicModeShown() const;
    const std::string& SoundDeviceShown() const;
};

class SetupDialog {
public:
    // Opens with the same values every time: earlier choices are not shown.
    SetupDialog(const graphics::Caps& caps, SetupServices services);

    SetupForm form;

    // OK: refused (message shown, dialog stays open, nothing written) when
    // the graphics mode needs what `caps` lacks; otherwise all seven fields
    // of `choices` are written, logged, and the dialog ends with 1.
    void Ok(SetupChoices& choices);
    // Cancel and Escape: the dialog ends with 0, nothing written.
    void Cancel();

    bool Ended() const { return ended_; }
    int EndCode() const { return endCode_; }

private:
    void FillLists();
    void ProbeEax();
    void SelectGraphicMode();
    bool Refuse(int mode) const;
    void Store(SetupChoices& choices) const;
    void LogChoices(const SetupChoices& choices) const;

    graphics::Caps caps_;
    SetupServices services_;
    bool ended_ = false;
    int endCode_ = 0;
};

// The rate OK takes when the list has no selection: a typed whole number
// from sound::kMinRate to sound::kMaxRate (the rates the output opens at),
// otherwise sound::kDefaultMixRate.
int32_t TypedRate(std::string_view text);

// A list entry as it fits the entry buffer: at most 255 characters.
std::string FitEntry(std::string_view text);

}  // namespace app
