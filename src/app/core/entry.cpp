/*
 * Turns the process arguments into an exit code: help and version text go to standard output with
 * 0, a usage error goes to standard error with its own code, and a run returns what the recording
 * or the show returns.
 */
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/core/command_line.h"
#include "app/core/program.h"
#if NIMBRA_RECORDING
#include "app/core/recording.h"
#endif

int main(int argc, char** argv) {
    // With argc 0 there is no program name to skip, and starting at argv + 1 would pass the
    // range's end.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const app::CommandLine commandLine = app::ParseCommandLine(arguments);
    switch (commandLine.action) {
    case app::CommandLine::Action::Help:
        std::fputs(app::HelpText().c_str(), stdout);
        return 0;
    case app::CommandLine::Action::Version:
        std::fputs(app::VersionText().c_str(), stdout);
        return 0;
    case app::CommandLine::Action::UsageError:
        std::fprintf(stderr, "nimbra: %s\nTry 'nimbra --help' for more information.\n", commandLine.error.c_str());
        return app::kUsageExitCode;
    case app::CommandLine::Action::Run:
        break;
    }
#if NIMBRA_RECORDING
    if (!commandLine.options.recordPath.empty()) return app::recording::RunRecording(commandLine.options);
#endif
    return app::RunProgram(commandLine.options);
}
