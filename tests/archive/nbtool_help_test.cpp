// --help (or -h) anywhere among a command's arguments, for every command of
// nbtool and nbtool-media: the usage on standard output, nothing on standard
// error, exit code 0, and nothing done (no file read or written).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

struct HelpRun {
    int code;
    std::string out, err;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class NbtoolHelp : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("nbtool-help-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "work");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs nbtool in dir/work with `args`; its two streams go to files outside it.
    HelpRun Nbtool(const std::string& args) {
        const std::string command = "cd '" + (dir / "work").string() + "' && '" + NB_NBTOOL + "' " + args + " > '" +
                                    (dir / "out.txt").string() + "' 2> '" + (dir / "err.txt").string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir / "out.txt"), ReadText(dir / "err.txt")};
    }

    fs::path dir;
};

TEST_F(NbtoolHelp, EveryCommandAnswersHelpWhereverItStands) {
    // Arguments that would make each command do something, or fail, without
    // the help option: a file to read, a member, an output to write.
    struct Command {
        const char* name;
        const char* args;
    } commands[] = {
        {"list", "a.rar"},
        {"extract", "a.rar member -o out.bin"},
        {"test", "a.rar -p secret"},
        {"render", "song.xm -o out.wav --seconds 1"},
        {"info", "song.xm --archive a.rar"},
        {"pack", "-o out.rar input.txt"},
        {"demo", "outdir --quick"},
    };
    // Where the help option stands: alone, first, last, between the others.
    struct Placement {
        const char* what;
        std::string (*line)(const std::string& name, const std::string& args, const std::string& help);
    } placements[] = {
        {"alone", [](const std::string& n, const std::string&, const std::string& h) { return n + " " + h; }},
        {"first", [](const std::string& n, const std::string& a, const std::string& h) { return n + " " + h + " " + a; }},
        {"last", [](const std::string& n, const std::string& a, const std::string& h) { return n + " " + a + " " + h; }},
        {"between",
         [](const std::string& n, const std::string& a, const std::string& h) {
             // After the first argument (the last, when there is one).
             const size_t space = std::min(a.find(' '), a.size());
             return n + " " + a.substr(0, space) + " " + h + a.substr(space);
         }},
    };
    for (const Command& c : commands)
        for (const Placement& p : placements)
            for (const char* help : {"--help", "-h"}) {
                const std::string line = p.line(c.name, c.args, help);
                const HelpRun r = Nbtool(line);
                EXPECT_EQ(r.code, 0) << line << "\n" << r.out << r.err;
                EXPECT_EQ(r.out.rfind(std::string("usage: nbtool ") + c.name + " ", 0), 0u) << line << "\n" << r.out;
                EXPECT_EQ(r.err, "") << line;
                EXPECT_TRUE(fs::is_empty(dir / "work")) << line << ": the command ran";
            }
}

TEST_F(NbtoolHelp, WithoutHelpTheSameArgumentsAreTakenAsACommand) {
    // The contrast to the table above: the same lines without the option
    // fail on the missing files, so the table's exit 0 comes from the help.
    for (const char* line : {"list a.rar", "test a.rar -p secret", "info song.xm --archive a.rar",
                             "render song.xm -o out.wav --seconds 1", "pack -o out.rar input.txt"}) {
        const HelpRun r = Nbtool(line);
        EXPECT_NE(r.code, 0) << line << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.find("usage:"), std::string::npos) << line << "\n" << r.out;
    }
}

}  // namespace
