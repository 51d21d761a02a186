// The whole program run, from start-up to teardown; returns the exit code (0).
#pragma once

#include <string>

#include "app/core/command_line.h"

namespace app {

class Application;

int RunProgram(const Options& options);

// Start-up's first steps, shared by the show and its recording: the log's
// opening lines, the memory figures, and the adapter, whose description is
// logged. False with `whyNot` when no video system can be opened.
bool OpenAdapter(Application& application, std::string& whyNot);

}  // namespace app
