// The launcher strip's behaviour, apart from any window: which of the
// user's actions lets start-up go on, opens the setup dialog or ends the
// program.
#pragma once

namespace app {

// What the user did at the strip.
enum class LauncherInput {
    RunButton,     // "Run", the default button
    SetupButton,   // "Setup"
    ExitButton,    // "Exit"
    Close,         // the strip's window was closed
    Enter,         // presses the default button
    Escape,        // a dialog's Cancel key: the strip has no Cancel button, so nothing happens
};

enum class LauncherAction {
    None,        // the strip stays as it is
    Run,         // the strip ends; start-up goes on
    OpenSetup,   // the setup dialog runs; the strip stays open
    Exit,        // the strip ends and the program with it (teardown, code 0)
};

LauncherAction LauncherProc(LauncherInput input);

}  // namespace app
