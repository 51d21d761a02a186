#include "app/dialogs/launcher.h"

namespace app {

LauncherAction LauncherProc(LauncherInput input) {
    switch (input) {
    case LauncherInput::RunButton:
    case LauncherInput::Enter:   // the default button is Run
    case LauncherInput::Close:   // closing the strip is the same as Run
        return LauncherAction::Run;
    case LauncherInput::SetupButton: return LauncherAction::OpenSetup;
    case LauncherInput::ExitButton: return LauncherAction::Exit;
    case LauncherInput::Escape: return LauncherAction::None;
    }
    return LauncherAction::None;
}

}  // namespace app
