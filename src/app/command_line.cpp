/*
 * Turns the program's arguments into a CommandLine holding an action and the options, and supplies
 * the help and version texts. Parsing runs left to right and fills the options as it goes, but the
 * first bad argument ends it with a UsageError result. Help and version are only noted on the way
 * and settled after the last argument. Nothing is printed here; the caller gets strings and an
 * action.
 */
#include "app/command_line.h"

namespace app {

namespace {

constexpr std::string_view kArchiveOption = "--archive";

// The flags that take no value, and the field each one sets.
struct Flag {
    std::string_view name;
    // A pointer to member lets the table name a field without an Options object; SetFlag applies
    // it to the one it is given.
    bool Options::*field;
};
constexpr Flag kFlags[] = {
    {"--window", &Options::window},
    {"--no-launcher", &Options::noLauncher},
    {"--no-sound", &Options::noSound},
};

// Starts from a fresh CommandLine, so options parsed before the error are not passed on.
CommandLine UsageError(std::string message) {
    CommandLine result;
    result.action = CommandLine::Action::UsageError;
    result.error = std::move(message);
    return result;
}

// Needs an exact match and returns false otherwise, which lets the caller try the argument as
// something else.
bool SetFlag(std::string_view argument, Options& options) {
    for (const Flag& flag : kFlags) {
        if (argument == flag.name) {
            options.*flag.field = true;
            return true;
        }
    }
    return false;
}

}  // namespace

// The span must leave out the program's name, since parsing starts at index 0 and a bare word is
// an error.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
    CommandLine result;
    bool help = false, version = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (SetFlag(argument, result.options)) {
        } else if (argument == kArchiveOption || argument.starts_with("--archive=")) {
            std::string_view path;
            if (argument == kArchiveOption) {
                if (i + 1 == arguments.size()) return UsageError("--archive needs a PATH");
                // Takes the next argument whatever it looks like, so "--archive --window" reads
                // from a path called "--window".
                path = arguments[++i];
            } else {
                // The extra 1 skips the equals sign: "--archive=my.dat" is cut at 10 and leaves
                // "my.dat".
                path = argument.substr(kArchiveOption.size() + 1);
            }
            if (path.empty()) return UsageError("--archive needs a PATH");
            // A repeated --archive overwrites the earlier path, so the last one counts.
            result.options.archivePath = std::string(path);
        } else if (argument.starts_with("-")) {
            return UsageError("unknown option '" + std::string(argument) + "'");
        } else {
            return UsageError("unexpected argument '" + std::string(argument) + "'");
        }
    }
    // Help wins over version whatever their order, and a bad option after --help is still an
    // error.
    if (help) result.action = CommandLine::Action::Help;
    else if (version) result.action = CommandLine::Action::Version;
    return result;
}

// Written by hand, not built from kFlags, so a new flag needs its line here too.
std::string HelpText() {
    return "usage: nimbra [--archive PATH] [--window] [--no-launcher] [--no-sound] [--help] [--version]\n"
           "\n"
           "Nimbra DuzAdar, a music disk: twelve tracker songs and a 2D show, every\n"
           "asset read from one archive, nb.dat.\n"
           "\n"
           "  --archive PATH  read the assets from PATH. Without it nb.dat is looked up\n"
           "                  in the current folder, then beside the program, then in\n"
           "                  $XDG_DATA_HOME/nimbra (default ~/.local/share/nimbra) and\n"
           "                  in nimbra/ under each folder of $XDG_DATA_DIRS (default\n"
           "                  /usr/local/share:/usr/share), then in ../share/nimbra\n"
           "                  beside the program; the first that exists is used.\n"
           "  --window        start in a window instead of full screen\n"
           "  --no-launcher   skip the launcher strip and run with the default choices\n"
           "  --no-sound      play on a silent output that keeps real time: the songs\n"
           "                  still advance and the band still follows the bass. Use it\n"
           "                  where no sound device can be opened; without it such a\n"
           "                  machine ends the disk at start-up.\n"
           "  --help          show this text and end\n"
           "  --version       show the version and end\n"
           "\n"
           "On the player screen: Space play/stop, Right or N next, Left or P previous,\n"
           "Up/Down volume, Escape credits and end, X end at once; F11 or Alt+Enter\n"
           "full screen or window.\n"
           "Exit code: 0, or 2 for an error in the options.\n";
}

std::string VersionText() { return std::string("nimbra ") + NIMBRA_VERSION + "\n"; }

}  // namespace app
