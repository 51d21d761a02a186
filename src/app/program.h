// The whole program run, from start-up to teardown; returns the exit code (0).
#pragma once

namespace app {
int RunProgram();
}
