// The subcommands of nbtool. Each takes the arguments after its own name and
// returns the process exit code: 0 success, 1 failure, 2 usage error.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace nbtool {

using Args = std::vector<std::string_view>;

// Every command answers --help (or -h) wherever it stands among the
// arguments, with its usage on standard output and exit code 0, before it
// looks at anything else: asking for help never runs the command.
inline bool WantsHelp(const Args& args) {
    return std::ranges::any_of(args, [](std::string_view a) { return a == "--help" || a == "-h"; });
}

int List(const Args& args);
int Extract(const Args& args);
int Test(const Args& args);
int Render(const Args& args);
int Info(const Args& args);
int Pack(const Args& args);
int Demo(const Args& args);

// Flushes and closes standard output at the end of a command: a report
// that could not be written (a full disk, /dev/full) is a failure, said on
// standard error, and turns exit code 0 into 1.
int FinishStandardOutput(const char* program, int code);

struct Command {
    std::string_view name;
    std::string_view summary;
    int (*run)(const Args&);
};

}  // namespace nbtool
