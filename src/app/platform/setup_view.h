// The setup dialog on screen: its window, its controls laid out in dialog
// units, and its modal loop over a SetupDialog. Window-system layer only.
#pragma once

#include "app/platform/dialog_window.h"
#include "app/dialogs/setup_dialog.h"
#include "graphics/types.h"

namespace app::platform {

inline constexpr const char* kSetupTitle = "Nimbra DuzAdar setup";

// Runs the dialog modally until OK or Cancel ends it; an OK writes
// `choices`. A termination request that comes in meanwhile cancels it and is
// noted in `session`.
void RunSetup(const graphics::Caps& caps, SetupChoices& choices, const SetupServices& services,
              const Metrics& metrics, DialogSession& session);

}  // namespace app::platform
