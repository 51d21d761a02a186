// nbtool: the music disk's companion command for its archive and modules.
//
// The archive commands run here, in a program that links only the archive
// code and zlib, so that they start as fast as any small archiver. The media
// commands (render, info, demo) need the sound, picture and module libraries;
// they live in nbtool-media beside this program, which is run in its place.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "commands.h"
#include "archive/interrupts.h"
#include "printable.h"

namespace {

constexpr nbtool::Command kCommands[] = {
    {"list", "list every block of an archive", nbtool::List},
    {"extract", "extract one member, several or all, and check their CRC-32", nbtool::Extract},
    {"test", "extract every member and check its CRC-32", nbtool::Test},
    {"render", "play a module offline into a WAV file", nullptr},
    {"info", "show a module's format, title, length and channels", nullptr},
    {"pack", "write an archive (stored, LZ or audio mode, solid, encrypted)", nbtool::Pack},
    {"demo", "draw, compose and pack the project's own demo nb.dat", nullptr},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: nbtool COMMAND [ARGS...]   (nbtool COMMAND --help for details)\n"
                      "       nbtool --version\n\ncommands:\n");
    for (const auto& c : kCommands)
        std::fprintf(out, "  %-8.*s %.*s\n", int(c.name.size()), c.name.data(), int(c.summary.size()), c.summary.data());
}

// Replaces this process by nbtool-media with the same arguments.
int RunMediaHelper(char** argv) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) self = fs::path(argv[0]);
    std::string helper = (self.parent_path() / "nbtool-media").string();
    argv[0] = helper.data();
    ::execv(helper.c_str(), argv);
    const int execError = errno;
    std::fprintf(stderr, "nbtool: cannot run '%s' for '%s': %s\n", helper.c_str(), argv[1], std::strerror(execError));
    return 1;
}

int Run(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("nbtool %s\n", NBTOOL_VERSION);
        return 0;
    }
    nbtool::Args args(argv + 2, argv + argc);
    for (const auto& c : kCommands) {
        if (c.name != name) continue;
        return c.run != nullptr ? c.run(args) : RunMediaHelper(argv);
    }
    std::fprintf(stderr, "nbtool: unknown command '%s'\n", nbtool::Printable(argv[1]).c_str());
    PrintUsage(stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    archive::CatchInterrupts();
    return nbtool::FinishStandardOutput("nbtool", Run(argc, argv));
}
