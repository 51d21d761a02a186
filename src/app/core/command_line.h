// The program's command line: what the user may ask for, parsed into one
// Options value without touching the file system, the environment or any
// window system, so that every case can be tried in a table.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace app {

struct Options {
    std::string archivePath;   // --archive PATH; empty: looked up (see archive_lookup.h)
    bool window = false;       // --window: start in a window, not full screen
    bool noLauncher = false;   // --no-launcher: run at once with the default choices
    bool noSound = false;      // --no-sound: play on a silent output that keeps real time
    // --record FILE: the show into a video file instead of on screen, with
    // --songs N (1 to 12) songs before the outro and --scale K (1 to 6).
    std::string recordPath;
    int songs = 12;
    int scale = 2;
};

inline constexpr int kMinSongs = 1;
inline constexpr int kMaxSongs = 12;

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    Options options;
    std::string error;         // for UsageError: what was wrong, one line
};

// `arguments` without the program name (argv[1..]).
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

// The --help text and the --version line, each ending in a line feed.
std::string HelpText();
std::string VersionText();

// Exit code of a usage error, as with nbtool.
inline constexpr int kUsageExitCode = 2;

}  // namespace app
