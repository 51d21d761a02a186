// The command line as a table: each row a command line and what it must give.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/core/command_line.h"

namespace {

using app::CommandLine;
using Action = CommandLine::Action;

// Runs command lines through app::ParseCommandLine and compares the outcome with two tables of
// expected results. Both table tests put the bracketed arguments in the failure trace, let
// ActionAsExpected judge the action and the message, and compare option fields only where the row
// expects no usage error. A row's defaults stand for options that were not given, so an entry is
// written out just as far as its last field that differs.
struct Row {
    std::vector<std::string_view> arguments;
    Action action;
    std::string archivePath = "";
    bool window = false;
    bool noLauncher = false;
    bool noSound = false;
    std::string error = "";   // a part of the message
};

// Fields are positional, so a later one forces the earlier ones to be written: the --no-sound row
// gives "", false, false before its own true. The rows also fix precedence: a repeated --archive
// keeps the last path, --help wins over an earlier --version, and an unknown option after --help
// is still a usage error.
const Row kRows[] = {
    {{}, Action::Run},
    {{"--archive", "/data/nb.dat"}, Action::Run, "/data/nb.dat"},
    {{"--archive=my disk.dat"}, Action::Run, "my disk.dat"},
    {{"--archive", "a.dat", "--archive", "b.dat"}, Action::Run, "b.dat"},
    {{"--archive", "--window"}, Action::Run, "--window"},   // a value is taken as it stands
    {{"--window"}, Action::Run, "", true},
    {{"--no-launcher"}, Action::Run, "", false, true},
    {{"--no-sound"}, Action::Run, "", false, false, true},
    {{"--no-sound", "--window", "--archive", "x", "--no-launcher"}, Action::Run, "x", true, true, true},
    {{"--help"}, Action::Help},
    {{"-h"}, Action::Help},
    {{"--window", "--help"}, Action::Help, "", true},
    {{"--version"}, Action::Version},
    {{"--version", "--help"}, Action::Help},
    {{"--archive"}, Action::UsageError, "", false, false, false, "--archive needs a PATH"},
    {{"--archive="}, Action::UsageError, "", false, false, false, "--archive needs a PATH"},
    {{"--archive", ""}, Action::UsageError, "", false, false, false, "--archive needs a PATH"},
    {{"--fullscreen"}, Action::UsageError, "", false, false, false, "unknown option '--fullscreen'"},
    {{"--window=yes"}, Action::UsageError, "", false, false, false, "unknown option '--window=yes'"},
    {{"-w"}, Action::UsageError, "", false, false, false, "unknown option '-w'"},
    {{"nb.dat"}, Action::UsageError, "", false, false, false, "unexpected argument 'nb.dat'"},
    {{"--help", "--bogus"}, Action::UsageError, "", false, false, false, "'--bogus'"},
};

// The arguments as a trace line: [--record][x.mp4].
std::string Bracketed(const std::vector<std::string_view>& arguments) {
    // An empty argument shows as [], so {"--archive", ""} reads [--archive][] in a failure and can
    // be told from a lone [--archive].
    std::string line;
    for (std::string_view a : arguments) line.append("[").append(a).append("]");
    return line;
}

// Checks the action and, for a usage error, that the message holds `error`;
// true when the options are left to check.
bool ActionAsExpected(const CommandLine& got, Action action, const std::string& error) {
    EXPECT_EQ(got.action, action);
    // Branches on the expected action, not the parsed one. An empty text would be found in any
    // message, so a UsageError row has to name a part of it for this check to mean something.
    if (action == Action::UsageError) {
        EXPECT_NE(got.error.find(error), std::string::npos) << got.error;
    }
    return action != Action::UsageError;
}

TEST(CommandLine, EveryRowOfTheTable) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(Bracketed(row.arguments));
        const CommandLine got = app::ParseCommandLine(row.arguments);
        // A usage error ends the row here, because its option columns are mere fillers before the
        // error text. Help and Version rows go on, which is how --window followed by --help is
        // checked to keep window true.
        if (!ActionAsExpected(got, row.action, row.error)) continue;
        EXPECT_TRUE(got.error.empty());
        EXPECT_EQ(got.options.archivePath, row.archivePath);
        EXPECT_EQ(got.options.window, row.window);
        EXPECT_EQ(got.options.noLauncher, row.noLauncher);
        EXPECT_EQ(got.options.noSound, row.noSound);
    }
}

// The recording's three options: the file's kind by its extension, and the
// two numbers within their ranges; --songs and --scale only with --record.
struct RecordRow {
    std::vector<std::string_view> arguments;
    Action action;
    std::string recordPath = "";
    // These two defaults are also what the parser must give when --songs and --scale are absent:
    // the first row names neither and so expects 12 and 2.
    int songs = 12;
    int scale = 2;
    std::string error = "";   // a part of the message
};

// The limits are tried from both sides: songs takes 1 and 12 but not 0 or 13, scale takes 1 and 6
// but not 0 or 7. An upper-case extension is accepted and the path keeps its spelling, while a
// bare "mp4" has no extension. In the error rows 12 and 2 only fill the places before the message.
const RecordRow kRecordRows[] = {
    {{"--record", "show.mp4"}, Action::Run, "show.mp4"},
    {{"--record=show.MKV"}, Action::Run, "show.MKV"},
    {{"--record", "a/b.mkv", "--songs", "1", "--scale", "6"}, Action::Run, "a/b.mkv", 1, 6},
    {{"--scale=1", "--songs=12", "--record", "x.mp4"}, Action::Run, "x.mp4", 12, 1},
    {{"--record", "x.mkv", "--no-sound", "--archive", "d.dat"}, Action::Run, "x.mkv"},
    {{"--record", "show.avi"}, Action::UsageError, "", 12, 2, ".mp4 (H.264 and AAC) or .mkv"},
    {{"--record", "show"}, Action::UsageError, "", 12, 2, "not 'show'"},
    {{"--record", "mp4"}, Action::UsageError, "", 12, 2, "not 'mp4'"},
    {{"--record"}, Action::UsageError, "", 12, 2, "--record needs a FILE"},
    {{"--record="}, Action::UsageError, "", 12, 2, "--record needs a FILE"},
    {{"--record", "x.mp4", "--songs", "0"}, Action::UsageError, "", 12, 2, "1 to 12"},
    {{"--record", "x.mp4", "--songs", "13"}, Action::UsageError, "", 12, 2, "1 to 12"},
    {{"--record", "x.mp4", "--songs", "2x"}, Action::UsageError, "", 12, 2, "1 to 12"},
    {{"--record", "x.mp4", "--songs", "-1"}, Action::UsageError, "", 12, 2, "1 to 12"},
    {{"--record", "x.mp4", "--songs"}, Action::UsageError, "", 12, 2, "1 to 12"},
    {{"--record", "x.mp4", "--scale", "0"}, Action::UsageError, "", 12, 2, "1 to 6"},
    {{"--record", "x.mp4", "--scale", "7"}, Action::UsageError, "", 12, 2, "1 to 6"},
    {{"--record", "x.mp4", "--scale="}, Action::UsageError, "", 12, 2, "1 to 6"},
    {{"--songs", "3"}, Action::UsageError, "", 12, 2, "go with --record FILE"},
    {{"--scale", "3", "--window"}, Action::UsageError, "", 12, 2, "go with --record FILE"},
    {{"--songs=3", "--help"}, Action::Help},
};

TEST(CommandLine, RecordingOptions) {
    for (const RecordRow& row : kRecordRows) {
        SCOPED_TRACE(Bracketed(row.arguments));
        const CommandLine got = app::ParseCommandLine(row.arguments);
        // ActionAsExpected stands first so that its checks run for every row before the short
        // circuit. The Help row then stops: its songs column still holds the default 12, not the 3
        // on its command line.
        if (!ActionAsExpected(got, row.action, row.error) || row.action != Action::Run) continue;
        EXPECT_EQ(got.options.recordPath, row.recordPath);
        EXPECT_EQ(got.options.songs, row.songs);
        EXPECT_EQ(got.options.scale, row.scale);
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndTheLookupAndVersionIsTheProjects) {
    const std::string help = app::HelpText();
    for (const char* word : {"--archive PATH", "--window", "--no-launcher", "--no-sound", "--help", "--version",
                             "--record FILE", "--songs N", "--scale K", ".mp4", ".mkv",
                             "XDG_DATA_HOME", "XDG_DATA_DIRS", "beside the program", "2"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    // Compared as a whole, so the space after the name and the closing newline count, unlike the
    // help text, which is only searched for words.
    EXPECT_EQ(app::VersionText(), std::string("nimbra ") + NB_EXPECTED_VERSION + "\n");
}

}  // namespace
