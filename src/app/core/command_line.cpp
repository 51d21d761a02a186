/*
 * Turns the arguments into a CommandLine: the options, what to do with them, or the message for a
 * usage error. One pass runs from left to right, and helpers that take a value move the shared
 * index past it. The first error ends the pass, while a repeated option simply overwrites the
 * earlier value. Help, version and the rule that ties options to a recording are settled after the
 * pass, since they depend on all the arguments together.
 */
#include "app/core/command_line.h"

#include <charconv>
#include <optional>

#include "app/video/video_file.h"

namespace app {

namespace {

constexpr std::string_view kArchiveOption = "--archive";

// The flags that take no value, and the field each one sets.
struct Flag {
    std::string_view name;
    bool Options::*field;
};
// A new flag needs a bool in Options and a row here; SetFlag finds it without further code, but
// HelpText has to be extended by hand.
constexpr Flag kFlags[] = {
    {"--window", &Options::window},
    {"--no-launcher", &Options::noLauncher},
    {"--no-sound", &Options::noSound},
};

// Starts from a fresh CommandLine, so options read before the error are not handed on.
CommandLine UsageError(std::string message) {
    CommandLine result;
    result.action = CommandLine::Action::UsageError;
    result.error = std::move(message);
    return result;
}

// "--name VALUE" or "--name=VALUE": the value, or nothing when `argument`
// is another option. `missing` is set when the value is absent or empty
// (the value is then empty).
std::optional<std::string_view> TakeValue(std::string_view name, std::span<const std::string_view> arguments, size_t& i,
                                          bool& missing) {
    const std::string_view argument = arguments[i];
    std::string_view value;
    if (argument == name) {
        // The next argument is taken whatever it looks like: in "--record --songs" the value is
        // "--songs". At the end of the list the index stays put and the value stays empty.
        if (i + 1 < arguments.size()) value = arguments[++i];
    } else if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
        // For "--scale=3" the name has 7 characters, so the value starts at index 8 and is "3".
        value = argument.substr(name.size() + 1);
    } else {
        // A longer name such as "--scaled" ends here too. The index has not moved, so the caller
        // can try the same argument against the next option.
        return std::nullopt;
    }
    // "--songs=" and a final "--songs" are treated alike.
    missing = value.empty();
    return value;
}

// A whole number in decimal digits within [low, high].
std::optional<int> NumberWithin(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must reach the end of the text, so "3x" is refused, as are empty text, a leading
    // space or plus sign, and a number too large for an int. "-3" does parse and then falls to the
    // range test.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// The three options of a recording. False with `error` set when one of
// them is wrong; false without when `argument` is none of them.
bool TakeRecordOption(std::span<const std::string_view> arguments, size_t& i, Options& options, std::string& error) {
    bool missing = false;
    if (auto path = TakeValue("--record", arguments, i, missing)) {
        // The comma sets the message first and then returns false; the caller tells a wrong option
        // from an unknown one by that message alone.
        if (missing) return error = "--record needs a FILE", false;
        // Testing the file name here makes an unsupported kind a usage error, told before any
        // recording starts.
        if (!video::ContainerOfPath(*path))
            return error = "--record writes " + std::string(video::kContainersInWords) + ", not '" +
                           std::string(*path) + "'",
                   false;
        options.recordPath = std::string(*path);
        return true;
    }
    if (auto text = TakeValue("--songs", arguments, i, missing)) {
        auto songs = missing ? std::nullopt : NumberWithin(*text, kMinSongs, kMaxSongs);
        // A missing value, a word and a number out of range share this message. Its limits are
        // written out, so they must be changed together with kMinSongs and kMaxSongs; the same
        // goes for the scale below.
        if (!songs) return error = "--songs takes a whole number from 1 to 12", false;
        options.songs = *songs;
        return true;
    }
    if (auto text = TakeValue("--scale", arguments, i, missing)) {
        auto scale = missing ? std::nullopt : NumberWithin(*text, video::kMinScale, video::kMaxScale);
        if (!scale) return error = "--scale takes a whole number from 1 to 6", false;
        options.scale = *scale;
        return true;
    }
    // `error` is still empty here, which lets ParseCommandLine go on to its own tests for unknown
    // arguments.
    return false;
}

bool SetFlag(std::string_view argument, Options& options) {
    for (const Flag& flag : kFlags) {
        // Only the exact name matches, so "--window=1" is no flag and ends as an unknown option.
        if (argument == flag.name) {
            options.*flag.field = true;
            return true;
        }
    }
    return false;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
    CommandLine result;
    bool help = false, version = false, songsOrScale = false;
    std::string error;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Kept as a copy of the view, because the branches below may move `i` on to a value while
        // the option's name is still needed.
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
                path = arguments[++i];
            } else {
                // kArchiveOption has 9 characters, so in "--archive=x" the path starts at index
                // 10, after the equals sign.
                path = argument.substr(kArchiveOption.size() + 1);
            }
            // Catches both "--archive=" and an empty argument after "--archive", which the test
            // for the end of the list lets through.
            if (path.empty()) return UsageError("--archive needs a PATH");
            result.options.archivePath = std::string(path);
        } else if (TakeRecordOption(arguments, i, result.options, error)) {
            // TakeRecordOption accepts three names, so a success that does not begin with
            // "--record" was "--songs" or "--scale".
            songsOrScale |= !argument.starts_with("--record");
        } else if (!error.empty()) {
            // Has to come before the test for a leading dash: "--scale=9" would otherwise be
            // reported as an unknown option instead of a number out of range.
            return UsageError(error);
        } else if (argument.starts_with("-")) {
            return UsageError("unknown option '" + std::string(argument) + "'");
        } else {
            return UsageError("unexpected argument '" + std::string(argument) + "'");
        }
    }
    // Tested only after the whole pass, so "--songs 3 --record a.mkv" is as good as the other
    // order. A request for help or the version is answered even when the recording's file is
    // absent.
    if (songsOrScale && result.options.recordPath.empty() && !help && !version)
        return UsageError("--songs and --scale go with --record FILE");
    // Help wins when both are asked for, in whatever order they came.
    if (help) result.action = CommandLine::Action::Help;
    else if (version) result.action = CommandLine::Action::Version;
    return result;
}

std::string HelpText() {
    // The ranges, defaults and search order are plain text here. They have to be kept in step by
    // hand with the limits used in TakeRecordOption, the flags in kFlags and the order in
    // ArchiveCandidates.
    return "usage: nimbra [--archive PATH] [--window] [--no-launcher] [--no-sound] [--help] [--version]\n"
           "       nimbra --record FILE [--songs N] [--scale K] [--archive PATH] [--no-sound]\n"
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
           "  --record FILE   record the show, picture and sound, into the video FILE\n"
           "                  instead of showing it: FILE.mp4 (H.264 and AAC, to share)\n"
           "                  or FILE.mkv (lossless FFV1 and FLAC, to keep). No window\n"
           "                  or sound device is needed; the launcher is skipped and the\n"
           "                  defaults taken, the sound mixed at 48000 Hz in the cave.\n"
           "                  The file appears only when complete.\n"
           "  --songs N       with --record: N songs (1 to 12, default 12), then the\n"
           "                  credits, begun as song N+1 starts\n"
           "  --scale K       with --record: each pixel becomes K x K (1 to 6, default\n"
           "                  2: 1280x960)\n"
           "  --help          show this text and end\n"
           "  --version       show the version and end\n"
           "\n"
           "On the player screen: Space play/stop, Right or N next, Left or P previous,\n"
           "Up/Down volume, Escape credits and end, X end at once; F11 or Alt+Enter\n"
           "full screen or window.\n"
           "Exit code: 0, or 2 for an error in the options. A recording that cannot be\n"
           "completed ends with 1 (leaving no file), and with 130, 143 or 129 on SIGINT,\n"
           "SIGTERM or SIGHUP.\n";
}

// The line break is part of the text, as in HelpText, so a caller need not add one.
std::string VersionText() { return std::string("nimbra ") + NIMBRA_VERSION + "\n"; }

}  // namespace app
