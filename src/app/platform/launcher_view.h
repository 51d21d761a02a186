// The launcher strip and the setup dialog on screen: each a borderless,
// centred SDL window of its own drawn with Dear ImGui, laid out in dialog
// units of an 8-point UI font at the desktop's resolution.
#pragma once

#include "app/dialogs/launcher.h"
#include "app/dialogs/setup_dialog.h"
#include "graphics/types.h"

namespace app::platform {

inline constexpr const char* kLauncherTitle = "Nimbra DuzAdar launcher";

// What the launcher ends with: LauncherAction::Run or LauncherAction::Exit,
// and the setup choices as the last OK of the setup dialog left them (the
// defaults when it was never confirmed).
struct LauncherOutcome {
    LauncherAction action = LauncherAction::Run;
    SetupChoices choices;
};

// Runs the strip modally, the setup dialog nested in it, until the user
// chooses Run (or closes the strip) or Exit. Every OK of the setup dialog
// writes the choices it ends with. When the strip cannot be shown, start-up
// goes on as if Run had been chosen, with the defaults.
// Nothing the dialogs received is left in the event queue afterwards; a
// termination request that came in meanwhile is passed on. The setup dialog
// reaches the sound devices and the message box through `services`.
LauncherOutcome RunLauncher(const graphics::Caps& caps, const SetupServices& services);

// The setup dialog's refusal, in a modal message box titled kRefusalTitle.
void ShowRefusal(const char* text);

}  // namespace app::platform
