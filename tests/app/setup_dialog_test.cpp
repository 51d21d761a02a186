// The launcher strip's actions and the setup dialog's behaviour, driven
// without a window: the lists it opens with, the refusals, what OK writes
// and logs, and Cancel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/application.h"
#include "app/dialogs/launcher.h"
#include "app/dialogs/setup_dialog.h"
#include "log/log.h"

namespace {

using app::LauncherAction;
using app::LauncherInput;
using app::SetupChoices;
using app::SetupDialog;
using graphics::DeviceType;
using testing::ElementsAre;

// CaptureLine is a free function with no context argument, so it reaches the running fixture's log
// through this pointer. It is null outside a SetupDialogTest, so the sink may be installed only
// while it is set.
std::vector<std::string>* capturedLines = nullptr;
// The text is copied into a std::string, so the logger's buffer need not outlive the call.
void CaptureLine(const char* line) { capturedLines->push_back(line); }

// The tests build their devices from these two bits: none, either one alone, or both. The dialog
// derives its opening graphic mode from them and checks them again on OK.
constexpr uint32_t kRaster = graphics::kDevCapsHwRasterization;
constexpr uint32_t kTnl = graphics::kDevCapsHwTransformAndLight;

// Runs a SetupDialog against fake services whose answers and records are the fixture's own
// members. A test sets the answers (devices, reverbWorks) before Open, works on the dialog's form,
// then calls Ok or Cancel and inspects the choices, refusals and log.
class SetupDialogTest : public testing::Test {
protected:
    void SetUp() override {
        // The pointer is set before the sink is installed, because a line logged in between would
        // be written through null.
        capturedLines = &log;
        logging::SetSink(CaptureLine);
    }
    void TearDown() override {
        // The reverse order of SetUp: the sink goes first, so no line can arrive once the pointer
        // is null.
        logging::SetSink(nullptr);
        capturedLines = nullptr;
    }

    // Builds a dialog for a Hal device with the given capability bits. The services capture the
    // fixture and read its members when called, so changes to devices or reverbWorks must come
    // before Open, and the dialog must not be used after the fixture is gone.
    SetupDialog Open(uint32_t devCaps) {
        app::SetupServices services;
        services.deviceDescriptions = [this] { return devices; };
        // Counts its calls and, on failure, logs "No EAX" itself. That line in a test's log
        // therefore comes from this fake and not from the dialog.
        services.probeReverb = [this] {
            ++probes;
            if (!reverbWorks) logging::Log("No EAX");
            return reverbWorks;
        };
        // Records the message instead of showing a box, so a refusal neither blocks the test nor
        // needs a window.
        services.showRefusal = [this](const char* text) { refusals.push_back(text); };
        return SetupDialog(graphics::Caps{DeviceType::Hal, devCaps}, services);
    }

    // Two entries, so that index 1 is a valid choice that differs from the default 0.
    std::vector<std::string> devices{"Default output", "Speakers"};
    bool reverbWorks = true;
    int probes = 0;
    std::vector<std::string> refusals;
    std::vector<std::string> log;
};

// Closing the strip counts as Run, just like Enter, while Escape does nothing. Of these inputs,
// only the exit button gives Exit.
TEST(LauncherProcTest, EachInputOfTheStrip) {
    struct Case {
        LauncherInput input;
        LauncherAction action;
    };
    const Case cases[] = {
        {LauncherInput::RunButton, LauncherAction::Run},     {LauncherInput::Enter, LauncherAction::Run},
        {LauncherInput::Close, LauncherAction::Run},         {LauncherInput::SetupButton, LauncherAction::OpenSetup},
        {LauncherInput::ExitButton, LauncherAction::Exit},   {LauncherInput::Escape, LauncherAction::None},
    };
    for (const Case& c : cases) EXPECT_EQ(app::LauncherProc(c.input), c.action) << int(c.input);
}

TEST(SetupChoicesTest, RunWithoutSetupKeepsTheApplicationDefaults) {
    const SetupChoices defaults;
    EXPECT_EQ(defaults.sound.device, 0);
    EXPECT_EQ(defaults.sound.mixRate, 44100);
    EXPECT_EQ(defaults.sound.flags, 0u);
    EXPECT_EQ(defaults.graphics.deviceType, DeviceType::Hal);
    EXPECT_EQ(defaults.graphics.vertexProcessing, 0x20u);
    EXPECT_FALSE(defaults.graphics.lowQuality);
    EXPECT_TRUE(defaults.graphics.culling);
    // The Application's choices start the same, and Run hands them on unchanged.
    app::Application application;
    // The comparison covers the whole struct, so a default changed on one side only is caught
    // here.
    EXPECT_EQ(application.Setup(), defaults);
}

// The Application takes the seven choices whole, by value, once the
// launcher is done: every row changes one of them away from its default, and
// each must arrive in its own half (the device's or the output's) and no
// change the caller makes afterwards may reach the Application.
TEST(SetupChoicesTest, TheApplicationTakesTheChoicesWholeByValue) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing. The first
        // row changes nothing and serves as the control.
        void (*change)(SetupChoices&);
    };
    const Case cases[] = {
        {"defaults", [](SetupChoices&) {}},
        {"lowQuality", [](SetupChoices& c) { c.graphics.lowQuality = true; }},
        {"culling", [](SetupChoices& c) { c.graphics.culling = false; }},
        {"deviceType", [](SetupChoices& c) { c.graphics.deviceType = DeviceType::Ref; }},
        {"vertexProcessing", [](SetupChoices& c) { c.graphics.vertexProcessing = graphics::kCreateHardwareVertexProcessing; }},
        {"sound only", [](SetupChoices& c) { c.sound.device = 2; c.sound.mixRate = 22050; c.sound.flags = 4; }},
    };
    for (const Case& c : cases) {
        SetupChoices choices;
        c.change(choices);
        // A new Application for each row, so that nothing taken in an earlier row can satisfy a
        // later one.
        app::Application application;
        application.TakeChoices(choices);
        // A copy, not a reference: it is the snapshot that the last comparison of the row needs.
        const SetupChoices taken = application.Setup();
        EXPECT_EQ(taken, choices) << c.name;
        // Flipping the flag and using a rate found in no row make the caller's copy differ from
        // the snapshot in every row. An Application that kept a reference to the choices would
        // then fail below.
        choices.graphics.lowQuality = !choices.graphics.lowQuality;
        choices.sound.mixRate = 11025;
        EXPECT_EQ(application.Setup(), taken) << c.name << ": the caller's later change reached the Application";
    }
}

TEST_F(SetupDialogTest, OpensWithTheListsAndDefaults) {
    SetupDialog dialog = Open(kRaster | kTnl);
    EXPECT_THAT(dialog.form.graphicModes, ElementsAre("Software", "D3D Hardware", "D3D Hardware T&L"));
    EXPECT_THAT(dialog.form.soundDevices, ElementsAre("Default output", "Speakers"));
    EXPECT_THAT(dialog.form.rates, ElementsAre("22050", "44100", "48000"));
    // form.rate is an index into form.rates, not a rate in Hz: 1 stands for "44100", which
    // rateText holds as text.
    EXPECT_EQ(dialog.form.rate, 1);
    EXPECT_EQ(dialog.form.rateText, "44100");
    EXPECT_EQ(dialog.form.soundDevice, 0);
    EXPECT_TRUE(dialog.form.culling);
    EXPECT_FALSE(dialog.form.lowQuality);
    // The check mark and the enabled state are separate: a working probe enables the box but
    // leaves it unchecked.
    EXPECT_FALSE(dialog.form.eax);
    EXPECT_TRUE(dialog.form.eaxEnabled);
    // The probe runs once, while the dialog is being built, before OK or any other action.
    EXPECT_EQ(probes, 1);
    EXPECT_FALSE(dialog.Ended());
    EXPECT_TRUE(log.empty());
}

// The opening mode is the highest one that the capabilities allow, as an index into graphicModes:
// neither bit gives 0, rasterisation 1, both bits 2.
TEST_F(SetupDialogTest, GraphicModeChosenFromTheCapabilities) {
    EXPECT_EQ(Open(0).form.graphicMode, 0);
    EXPECT_EQ(Open(kTnl).form.graphicMode, 0);   // T&L without rasterisation counts for nothing
    EXPECT_EQ(Open(kRaster).form.graphicMode, 1);
    EXPECT_EQ(Open(kRaster | kTnl).form.graphicMode, 2);
}

TEST_F(SetupDialogTest, FailedReverbProbeDisablesEax) {
    reverbWorks = false;
    SetupDialog dialog = Open(0);
    EXPECT_FALSE(dialog.form.eaxEnabled);
    EXPECT_THAT(log, ElementsAre("No EAX"));
    // A check mark forced onto the disabled box still gives no reverb flag.
    dialog.form.eax = true;
    SetupChoices choices;
    // Starts at the value that a checked box would write, so the 0 expected below proves that OK
    // overwrites the flags and does not merely leave them alone.
    choices.sound.flags = 4;
    dialog.Ok(choices);
    EXPECT_EQ(choices.sound.flags, 0u);
}

// OK checks the chosen mode against the device before it writes or logs anything. Mode 1 needs the
// rasterisation bit, and mode 2 is refused with the T&L message whether or not that bit is set.
TEST_F(SetupDialogTest, RefusedModesKeepTheDialogOpenAndWriteNothing) {
    struct Case {
        uint32_t devCaps;
        int mode;
        const char* message;
    };
    const Case cases[] = {
        {0, 1, "Hardware Mode Not Supported \n Try something else"},
        {0, 2, "T&L Not Supported \n Try something else"},
        {kRaster, 2, "T&L Not Supported \n Try something else"},
    };
    for (const Case& c : cases) {
        // refusals and log belong to the fixture and outlive a row, so each row must empty them
        // before opening its dialog.
        refusals.clear();
        log.clear();
        SetupDialog dialog = Open(c.devCaps);
        // Set directly on the form, because the dialog itself would open with a mode that the
        // device supports.
        dialog.form.graphicMode = c.mode;
        // These further changes make a partial write visible: if OK stored the other fields before
        // refusing the mode, the choices would no longer equal the defaults.
        dialog.form.lowQuality = true;
        dialog.form.culling = false;
        dialog.form.SelectRate(2);
        SetupChoices choices;
        dialog.Ok(choices);
        EXPECT_THAT(refusals, ElementsAre(c.message)) << c.devCaps << " mode " << c.mode;
        EXPECT_FALSE(dialog.Ended());
        EXPECT_EQ(choices, SetupChoices());
        EXPECT_TRUE(log.empty());
        // Another choice is then taken.
        dialog.form.graphicMode = 0;
        // The same dialog goes on after the refusal with its other settings intact, so the rate
        // picked earlier, index 2, arrives as 48000.
        dialog.Ok(choices);
        EXPECT_TRUE(dialog.Ended());
        EXPECT_EQ(dialog.EndCode(), 1);
        EXPECT_EQ(choices.graphics.deviceType, DeviceType::Ref);
        EXPECT_EQ(choices.sound.mixRate, 48000);
    }
}

TEST_F(SetupDialogTest, OkWritesTheSevenFieldsAndLogsThem) {
    SetupDialog dialog = Open(kRaster | kTnl);
    dialog.form.soundDevice = 1;
    dialog.form.SelectRate(0);
    dialog.form.lowQuality = true;
    dialog.form.culling = false;
    dialog.form.eax = true;
    SetupChoices choices;
    dialog.Ok(choices);
    EXPECT_TRUE(refusals.empty());
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.EndCode(), 1);
    // Built from the defaults and compared whole, so a write to the wrong field fails as surely as
    // a missing one.
    SetupChoices expected;
    expected.sound.device = 1;
    expected.sound.mixRate = 22050;
    expected.sound.flags = 4;
    expected.graphics.deviceType = DeviceType::Hal;
    expected.graphics.vertexProcessing = 0x40;
    expected.graphics.lowQuality = true;
    expected.graphics.culling = false;
    EXPECT_EQ(choices, expected);
    // ElementsAre fixes the order as well as the text. The last two lines log the stored numbers
    // and not yes or no: the reverb flag as 4, and vertex processing 0x40 in decimal as 64.
    EXPECT_THAT(log, ElementsAre("Setup::Custom", "Setup::GfxMode(2 D3D Hardware T&L)", "Setup::MsxDev(1 Speakers)",
                                 "Setup::MsxMode(22050)", "Setup::NoFX(1)", "Setup::Cull(0)", "Setup::EAX(4)",
                                 "Setup::Tnl(64)"));
}

TEST_F(SetupDialogTest, EachGraphicModeGivesItsDeviceSettings) {
    struct Case {
        int mode;
        DeviceType type;
        uint32_t vertexProcessing;
    };
    const Case cases[] = {{0, DeviceType::Ref, 0x20}, {1, DeviceType::Hal, 0x20}, {2, DeviceType::Hal, 0x40}};
    for (const Case& c : cases) {
        SetupDialog dialog = Open(kRaster | kTnl);
        dialog.form.graphicMode = c.mode;
        SetupChoices choices;
        // No row expects Sw or 0, so the checks cannot pass on values left over from before OK.
        choices.graphics.deviceType = DeviceType::Sw;
        choices.graphics.vertexProcessing = 0;
        dialog.Ok(choices);
        EXPECT_EQ(choices.graphics.deviceType, c.type) << c.mode;
        EXPECT_EQ(choices.graphics.vertexProcessing, c.vertexProcessing) << c.mode;
    }
    // Without a selection the two device fields stay as they were.
    log.clear();
    SetupDialog dialog = Open(kRaster | kTnl);
    dialog.form.graphicMode = -1;
    SetupChoices choices;
    // No graphic mode yields Ref together with 0x40, so finding the pair unchanged shows that
    // neither field was written.
    choices.graphics.deviceType = DeviceType::Ref;
    choices.graphics.vertexProcessing = 0x40;
    dialog.Ok(choices);
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(choices.graphics.deviceType, DeviceType::Ref);
    EXPECT_EQ(choices.graphics.vertexProcessing, 0x40u);
    // Entry 1 follows "Setup::Custom". With no selection the mode's name is empty, but the space
    // before it remains.
    EXPECT_EQ(log[1], "Setup::GfxMode(-1 )");
}

// A dialog is opened from capabilities and services only and is not given the earlier choices.
// Reopening therefore resets the form, while the caller's choices keep the last accepted values.
TEST_F(SetupDialogTest, OkThenSetupAgainShowsTheDefaultsWhileTheChoicesStay) {
    SetupChoices choices;
    {
        SetupDialog first = Open(kRaster);
        first.form.graphicMode = 0;
        first.form.soundDevice = 1;
        first.form.SelectRate(2);
        first.form.lowQuality = true;
        first.form.culling = false;
        first.form.eax = true;
        first.Ok(choices);
    }
    const SetupChoices afterFirst = choices;
    EXPECT_EQ(afterFirst.sound.mixRate, 48000);
    SetupDialog second = Open(kRaster);
    // The first dialog was set to mode 0, so the 1 here comes from the capabilities again and not
    // from the earlier choice.
    EXPECT_EQ(second.form.graphicMode, 1);
    EXPECT_EQ(second.form.soundDevice, 0);
    EXPECT_EQ(second.form.rate, 1);
    EXPECT_TRUE(second.form.culling);
    EXPECT_FALSE(second.form.lowQuality);
    EXPECT_FALSE(second.form.eax);
    EXPECT_EQ(probes, 2);   // probed again at every opening
    EXPECT_EQ(choices, afterFirst);
    second.Cancel();
    EXPECT_EQ(choices, afterFirst);
}

TEST_F(SetupDialogTest, CancelAfterChangesWritesNothing) {
    SetupDialog dialog = Open(kRaster | kTnl);
    dialog.form.graphicMode = 0;
    dialog.form.soundDevice = 1;
    // A rate that OK would accept, so unchanged choices are due to Cancel and not to a rejected
    // text.
    dialog.form.TypeRate("96000");
    dialog.form.lowQuality = true;
    dialog.form.culling = false;
    dialog.form.eax = true;
    SetupChoices choices;
    dialog.Cancel();
    EXPECT_TRUE(dialog.Ended());
    // End code 0 marks a cancelled dialog and 1 an accepted one. The late OK below must not turn 0
    // into 1.
    EXPECT_EQ(dialog.EndCode(), 0);
    // The dialog has ended: a late OK changes nothing either.
    dialog.Ok(choices);
    EXPECT_EQ(dialog.EndCode(), 0);
    EXPECT_EQ(choices, SetupChoices());
    EXPECT_TRUE(log.empty());
}

TEST_F(SetupDialogTest, EmptyDeviceListGivesTheDefaultDevice) {
    devices.clear();
    SetupDialog dialog = Open(0);
    EXPECT_TRUE(dialog.form.soundDevices.empty());
    // An empty list has no entry 0 to select, so the selection is -1, and OK passes that on
    // unchanged as the device.
    EXPECT_EQ(dialog.form.soundDevice, -1);
    SetupChoices choices;
    dialog.Ok(choices);
    EXPECT_EQ(choices.sound.device, -1);
    EXPECT_EQ(log[2], "Setup::MsxDev(-1 )");
}

// A typed rate counts if it is a whole number from 8000 to 192000, both ends included, with spaces
// around it allowed. Anything else becomes 44100: 7999 and 192001 fall just outside, "4800O" ends
// in a letter, and 99999999999 does not fit in 32 bits.
TEST_F(SetupDialogTest, TypedRates) {
    struct Case {
        const char* typed;
        int32_t rate;
    };
    const Case cases[] = {
        {"96000", 96000}, {"8000", 8000},   {"192000", 192000}, {" 32000 ", 32000}, {"7999", 44100},
        {"192001", 44100}, {"-44100", 44100}, {"", 44100},      {"48k", 44100},     {"4800O", 44100},
        {"11025.5", 44100}, {"99999999999", 44100},
    };
    for (const Case& c : cases) {
        log.clear();
        SetupDialog dialog = Open(0);
        dialog.form.TypeRate(c.typed);
        // Typed text clears the list selection, so OK has to take the rate from the text.
        EXPECT_EQ(dialog.form.rate, -1);
        SetupChoices choices;
        // Differs from the fallback, so a rejected text is shown to give 44100 and not to keep the
        // caller's previous rate.
        choices.sound.mixRate = 22050;
        dialog.Ok(choices);
        EXPECT_EQ(choices.sound.mixRate, c.rate) << '"' << c.typed << '"';
        // The log shows the rate actually applied, so a rejected text is logged as 44100.
        EXPECT_EQ(log[3], "Setup::MsxMode(" + std::to_string(c.rate) + ")");
    }
}

// Lists 1006 and 1007 take typed text as well: text that names an entry
// (letter case aside) selects it, any other text leaves the list without a
// selection and stays in the field.
TEST_F(SetupDialogTest, TypedGraphicModesAndSoundDevices) {
    struct Case {
        const char* typed;
        int graphicMode;   // -1: none
        int soundDevice;
    };
    // Each text is typed into both lists, so a name from one also serves as an unknown text for
    // the other. Only a whole match counts: "Soft" selects nothing, and neither does "Software "
    // with its trailing space, although typed rates tolerate spaces.
    const Case cases[] = {
        {"Software", 0, -1},         {"d3d hardware", 1, -1},   {"D3D HARDWARE T&L", 2, -1},
        {"Speakers", -1, 1},         {"default OUTPUT", -1, 0}, {"Soft", -1, -1},
        {"Software ", -1, -1},       {"", -1, -1},              {"Speakers and more", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SetupDialog dialog = Open(kRaster | kTnl);
        dialog.form.TypeGraphicMode(c.typed);
        dialog.form.TypeSoundDevice(c.typed);
        EXPECT_EQ(dialog.form.graphicMode, c.graphicMode);
        EXPECT_EQ(dialog.form.soundDevice, c.soundDevice);
        // After a match the field shows the list's own spelling, so "d3d hardware" reads back as
        // "D3D Hardware". Without a match it shows the text exactly as typed.
        EXPECT_EQ(dialog.form.GraphicModeShown(),
                  c.graphicMode < 0 ? std::string(c.typed) : dialog.form.graphicModes[size_t(c.graphicMode)]);
        EXPECT_EQ(dialog.form.SoundDeviceShown(),
                  c.soundDevice < 0 ? std::string(c.typed) : dialog.form.soundDevices[size_t(c.soundDevice)]);
    }
}

// Both lists without a selection: OK leaves the graphics settings as they
// were, even where no hardware mode could be chosen, takes the default sound
// device and ends the dialog as usual.
TEST_F(SetupDialogTest, OkWithTypedTextThatNamesNoEntry) {
    SetupDialog dialog = Open(0);   // no hardware: only "Software" could be taken
    dialog.form.TypeGraphicMode("D3D Hardware please");
    dialog.form.TypeSoundDevice("my headphones");
    ASSERT_EQ(dialog.form.graphicMode, -1);
    ASSERT_EQ(dialog.form.soundDevice, -1);
    SetupChoices choices;
    // These three values differ from what the form would give by default, so the checks below can
    // tell a kept field from a written one: the graphics pair must survive, while device 1 must
    // become -1.
    choices.graphics.deviceType = DeviceType::Sw;
    choices.graphics.vertexProcessing = 0x40;
    choices.sound.device = 1;
    dialog.Ok(choices);
    EXPECT_TRUE(refusals.empty()) << "nothing selected, nothing refused";
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.EndCode(), 1);
    EXPECT_EQ(choices.graphics.deviceType, DeviceType::Sw) << "the graphics mode unchanged";
    EXPECT_EQ(choices.graphics.vertexProcessing, 0x40u);
    EXPECT_EQ(choices.sound.device, -1) << "the default device";
    EXPECT_EQ(choices.sound.mixRate, 44100);
    // The final 64 is the caller's own 0x40, left in place because no mode was selected.
    EXPECT_THAT(log, ElementsAre("Setup::Custom", "Setup::GfxMode(-1 )", "Setup::MsxDev(-1 )", "Setup::MsxMode(44100)",
                                 "Setup::NoFX(0)", "Setup::Cull(1)", "Setup::EAX(0)", "Setup::Tnl(64)"));

    // Typed back to an entry, the mode is checked again like a picked one.
    log.clear();
    SetupDialog again = Open(0);
    again.form.TypeGraphicMode("D3D Hardware");
    SetupChoices untouched;
    again.Ok(untouched);
    // Holds exactly one message, because the first dialog's OK added none.
    EXPECT_THAT(refusals, ElementsAre("Hardware Mode Not Supported \n Try something else"));
    EXPECT_FALSE(again.Ended());
    EXPECT_EQ(untouched, SetupChoices());
}

TEST_F(SetupDialogTest, LongDeviceDescriptionsAreCutTo255Characters) {
    // Lengths on both sides of the limit: 255 is kept whole, 256 loses one character, and 304
    // loses 49 including the "tail".
    devices = {std::string(255, 'a'), std::string(256, 'b'), std::string(300, 'c') + "tail"};
    SetupDialog dialog = Open(0);
    ASSERT_EQ(dialog.form.soundDevices.size(), 3u);
    EXPECT_EQ(dialog.form.soundDevices[0], std::string(255, 'a'));
    EXPECT_EQ(dialog.form.soundDevices[1], std::string(255, 'b'));
    EXPECT_EQ(dialog.form.soundDevices[2], std::string(255, 'c'));
}

}  // namespace
