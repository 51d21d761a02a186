// The whole program run, from start-up to teardown; returns the exit code (0).
#pragma once

#include "app/command_line.h"

namespace app {
int RunProgram(const Options& options);
}
