// nbtool: the music disk's companion command for its archive and modules.
#include <cstdio>
#include <span>

#include "commands.h"

namespace {

// Both the dispatch in main and the usage listing read this table, so a new row is enough to add a
// command, and row order is listing order.
constexpr nbtool::Command kCommands[] = {
    {"list", "list every block of an archive", nbtool::List},
    {"extract", "extract one member and check its CRC-32", nbtool::Extract},
    {"test", "extract every member and check its CRC-32", nbtool::Test},
    {"render", "play a module offline into a WAV file", nbtool::Render},
    {"info", "show a module's format, title, length and channels", nbtool::Info},
    {"pack", "write an archive (stored, LZ or audio mode, solid, encrypted)", nbtool::Pack},
    {"demo", "draw, compose and pack the project's own demo nb.dat", nbtool::Demo},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: nbtool COMMAND [ARGS...]   (nbtool COMMAND --help for details)\n\ncommands:\n");
    // The names and summaries carry an explicit length because a string_view need not end in a
    // null; names are padded to 8 columns.
    for (const auto& c : kCommands)
        std::fprintf(out, "  %-8.*s %.*s\n", int(c.name.size()), c.name.data(), int(c.summary.size()), c.summary.data());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        // A missing command is an error, so usage goes to stderr with status 2, while requested
        // help goes to stdout with 0.
        PrintUsage(stderr);
        return 2;
    }
    std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    // With argc at least 2 here, a lone command name gives an empty range.
    nbtool::Args args(argv + 2, argv + argc);
    for (const auto& c : kCommands)
        if (c.name == name) return c.run(args);
    std::fprintf(stderr, "nbtool: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}
