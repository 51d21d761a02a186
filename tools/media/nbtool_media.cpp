// nbtool-media: the media commands of nbtool (render, info, demo), in a
// program of their own so that the archive commands never load the sound,
// picture and module libraries. nbtool runs it with its own arguments.
#include <cstdio>
#include <string_view>

#include "commands.h"
#include "archive/interrupts.h"

namespace {

constexpr nbtool::Command kCommands[] = {
    {"render", "play a module offline into a WAV file", nbtool::Render},
    {"info", "show a module's format, title, length and channels", nbtool::Info},
    {"demo", "draw, compose and pack the project's own demo nb.dat", nbtool::Demo},
};

int Run(int argc, char** argv) {
    std::string_view name = argc >= 2 ? argv[1] : "";
    nbtool::Args args(argv + (argc >= 2 ? 2 : argc), argv + argc);
    for (const auto& c : kCommands)
        if (c.name == name) return c.run(args);
    std::fprintf(stderr, "usage: nbtool render|info|demo ARGS...   (run through nbtool)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Signal handlers do not survive the exec from nbtool: set again here.
    archive::CatchInterrupts();
    return nbtool::FinishStandardOutput("nbtool", Run(argc, argv));
}
