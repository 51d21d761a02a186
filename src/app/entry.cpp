#include "app/program.h"

// The command line is ignored.
int main() { return app::RunProgram(); }
