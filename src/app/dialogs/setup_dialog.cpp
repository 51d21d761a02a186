/*
 * Fills a form with the modes, devices and rates to choose from, picks the opening selections from
 * the device's capabilities, and turns the form into SetupChoices on OK. The view changes the form
 * directly or through its Select and Type methods, and nothing reaches the caller's choices before
 * Ok. Ok first checks the mode against the capabilities, then stores, logs and ends. Once ended,
 * the dialog ignores further commands.
 */
#include "app/dialogs/setup_dialog.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "log/log.h"

namespace app {

using logging::Log;

namespace {

// One row per graphics mode. A requiredCaps of 0 means the mode is never refused, so its refusal
// text may be null.
struct GraphicMode {
    const char* text;
    uint32_t requiredCaps;
    graphics::DeviceType deviceType;
    uint32_t vertexProcessing;
    const char* refusal;
};

// The order matters: a row's index is the form's graphicMode, and SelectGraphicMode picks 0, 1 and
// 2 by number.
constexpr GraphicMode kGraphicModes[] = {
    {"Software", 0, graphics::DeviceType::Ref, graphics::kCreateSoftwareVertexProcessing, nullptr},
    {"D3D Hardware", graphics::kDevCapsHwRasterization, graphics::DeviceType::Hal,
     graphics::kCreateSoftwareVertexProcessing, kHardwareRefusal},
    {"D3D Hardware T&L", graphics::kDevCapsHwTransformAndLight, graphics::DeviceType::Hal,
     graphics::kCreateHardwareVertexProcessing, kTnlRefusal},
};
constexpr int kGraphicModeCount = int(std::size(kGraphicModes));

// FillLists adds the rates in this order, so a list index also serves as an index here when Store
// reads the number back.
constexpr int32_t kRates[] = {22050, 44100, 48000};
constexpr int kDefaultRateIndex = 1;

const GraphicMode* ModeAt(int index) {
    return index >= 0 && index < kGraphicModeCount ? &kGraphicModes[index] : nullptr;
}

std::string EntryAt(const std::vector<std::string>& list, int index) {
    return index >= 0 && index < int(list.size()) ? list[size_t(index)] : std::string();
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The entry the whole text names, letter case aside; -1 when none does.
int EntryNamed(const std::vector<std::string>& list, std::string_view text) {
    // When two entries differ only in letter case, the first one wins.
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string& entry = list[i];
        if (entry.size() == text.size() &&
            std::equal(entry.begin(), entry.end(), text.begin(), [](char a, char b) { return LowerAscii(a) == LowerAscii(b); }))
            return int(i);
    }
    return -1;
}

// Returns a reference into the list or to the typed text, so it holds only as long as that string
// is left in place.
const std::string& Shown(const std::vector<std::string>& list, int index, const std::string& typed) {
    return index >= 0 && index < int(list.size()) ? list[size_t(index)] : typed;
}

}  // namespace

std::string FitEntry(std::string_view text) {
    return std::string(text.substr(0, kEntryBufferSize - 1));
}

int32_t TypedRate(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    int32_t rate = 0;
    // Parsing stops at the first character that is no digit, so "44100 Hz" ends early and counts
    // as not whole, while " 48000 " passes once its spaces are trimmed. A number too large for 32
    // bits reports an error and also gives the default.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    const bool whole = error == std::errc() && end == text.data() + text.size() && !text.empty();
    if (!whole || rate < sound::kMinRate || rate > sound::kMaxRate) return sound::kDefaultMixRate;
    return rate;
}

void SetupForm::SelectRate(int index) {
    // An index outside the list changes nothing, so the earlier selection and its text stay.
    if (index < 0 || index >= int(rates.size())) return;
    rate = index;
    rateText = rates[size_t(index)];
}

void SetupForm::TypeRate(std::string_view text) {
    rate = -1;
    rateText = text;
}

void SetupForm::TypeGraphicMode(std::string_view text) {
    graphicModeText = FitEntry(text);
    graphicMode = EntryNamed(graphicModes, graphicModeText);
}

void SetupForm::TypeSoundDevice(std::string_view text) {
    soundDeviceText = FitEntry(text);
    // Compares the shortened text, because FillLists cut the descriptions to the same length; a
    // longer name can still match its entry.
    soundDevice = EntryNamed(soundDevices, soundDeviceText);
}

const std::string& SetupForm::GraphicModeShown() const { return Shown(graphicModes, graphicMode, graphicModeText); }

const std::string& SetupForm::SoundDeviceShown() const { return Shown(soundDevices, soundDevice, soundDeviceText); }

SetupDialog::SetupDialog(const graphics::Caps& caps, SetupServices services)
    : caps_(caps), services_(std::move(services)) {
    // The lists come first: SelectRate ignores an index into an empty list, and the device
    // selection depends on whether there are devices.
    FillLists();
    ProbeEax();
    form.culling = true;
    form.SelectRate(kDefaultRateIndex);
    form.soundDevice = form.soundDevices.empty() ? -1 : 0;
    SelectGraphicMode();
}

void SetupDialog::FillLists() {
    for (const GraphicMode& mode : kGraphicModes) form.graphicModes.push_back(mode.text);
    // A service left unset is skipped, here leaving the device list empty and the selection at -1.
    if (services_.deviceDescriptions)
        for (const std::string& description : services_.deviceDescriptions())
            form.soundDevices.push_back(FitEntry(description));
    for (int32_t rate : kRates) form.rates.push_back(std::to_string(rate));
}

void SetupDialog::ProbeEax() {
    // The probe opens and closes the default output; without it the box
    // cannot be checked at all.
    const bool available = services_.probeReverb && services_.probeReverb();
    form.eaxEnabled = available;
    form.eax = false;
}

void SetupDialog::SelectGraphicMode() {
    const uint32_t devCaps = caps_.devCaps;
    // Rasterization is tested first, so a device that reports only transform and light still opens
    // with Software.
    if (!(devCaps & graphics::kDevCapsHwRasterization))
        form.graphicMode = 0;
    else if (devCaps & graphics::kDevCapsHwTransformAndLight)
        form.graphicMode = 2;
    else
        form.graphicMode = 1;
}

bool SetupDialog::Refuse(int mode) const {
    const GraphicMode* m = ModeAt(mode);
    // A missing selection, or a mode that needs nothing, passes without a message.
    if (!m || m->requiredCaps == 0 || (caps_.devCaps & m->requiredCaps)) return false;
    if (services_.showRefusal) services_.showRefusal(m->refusal);
    return true;
}

void SetupDialog::Ok(SetupChoices& choices) {
    // The ended check comes first, so a second OK neither shows a refusal again nor writes the
    // choices twice.
    if (ended_ || Refuse(form.graphicMode)) return;
    // Storing must come before logging, since most of the logged values are read from the choices.
    Store(choices);
    LogChoices(choices);
    ended_ = true;
    endCode_ = 1;
}

void SetupDialog::Cancel() {
    if (ended_) return;
    ended_ = true;
    endCode_ = 0;
}

void SetupDialog::Store(SetupChoices& choices) const {
    if (const GraphicMode* m = ModeAt(form.graphicMode)) {
        choices.graphics.deviceType = m->deviceType;
        choices.graphics.vertexProcessing = m->vertexProcessing;
    }
    choices.sound.device = form.soundDevice;
    // A typed rate sets the selection to -1 and is parsed from its text; a listed one is taken
    // from the table, so index 2 gives 48000.
    const bool listed = form.rate >= 0 && form.rate < int(std::size(kRates));
    choices.sound.mixRate = listed ? kRates[form.rate] : TypedRate(form.rateText);
    choices.graphics.lowQuality = form.lowQuality;
    choices.graphics.culling = form.culling;
    // Replaces the whole flags value, so flags set earlier by the caller do not survive OK.
    choices.sound.flags = form.eax && form.eaxEnabled ? sound::kSoundFlagReverb : 0;
}

void SetupDialog::LogChoices(const SetupChoices& choices) const {
    const GraphicMode* mode = ModeAt(form.graphicMode);
    Log("Setup::Custom");
    Log("Setup::GfxMode(%d %s)", form.graphicMode, mode ? mode->text : "");
    Log("Setup::MsxDev(%d %s)", choices.sound.device, EntryAt(form.soundDevices, choices.sound.device).c_str());
    Log("Setup::MsxMode(%d)", choices.sound.mixRate);
    Log("Setup::NoFX(%d)", int(choices.graphics.lowQuality));
    Log("Setup::Cull(%d)", int(choices.graphics.culling));
    Log("Setup::EAX(%u)", choices.sound.flags);
    Log("Setup::Tnl(%u)", choices.graphics.vertexProcessing);
}

}  // namespace app
