// nbtool pack: build an archive the disk (and any RAR 2.x reader) can read.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/writer.h"
#include "commands.h"
#include "archive/interrupts.h"
#include "pack_output.h"
#include "password_option.h"
#include "printable.h"

namespace nbtool {
namespace {

// The path limit is put into the text from archive::kMaxPathLength, so the help follows that
// constant when it changes. The leading std::string is needed for + to join the literals and the
// number.
const std::string kPackHelp = std::string(
    "usage: nbtool pack OUT.dat FILE... [--solid] [-p PASSWORD | --archive-password]\n"
    "                   [--method store|fast|best] [--marker standard|alt]\n"
    "Writes a RAR 2.x archive (unpack version 20) holding each FILE under the path as\n"
    "given, stored with '\\' as separator. Paths must be relative, without '.' or '..'\n"
    "parts, at most " + std::to_string(archive::kMaxPathLength) + " bytes. --method best (the default) compresses most, fast is\n"
    "quicker, store copies. --solid makes one continuous stream of all members.\n"
    "A password encrypts every member with the RAR 2.0 cipher (-p \"\" packs without\n"
    "one). --marker alt writes the \"Ombrel!\" marker. The archive appears only when\n"
    "complete; an interruption (SIGINT, SIGTERM, SIGHUP) leaves nothing behind.\n"
    "Only regular files are packed, and each must not change while it is read.\n"
    "Exit code 0 on success, 1 on failure, 2 on a usage error.\n") + kPasswordHelp;

// What the command line asked for. An empty output means that no output name has been met yet,
// which is how the parser tells the first positional argument from the inputs after it.
struct PackCommand {
    std::string output;
    std::vector<std::string> inputs;
    archive::PackOptions options;
};

// UsageError and Refused both end in exit code 2, but Pack prints the help text just for
// UsageError.
enum class Parsed { Ok, UsageError, Refused };

// Parses the arguments.
Parsed ParsePackArgs(const Args& args, PackCommand& command) {
    PasswordOption password;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again as an option or a file. It gives false when the option is the last
        // argument.
        auto value = [&](std::string_view& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string_view v;
        OptionTaken taken = TakePasswordOption(args, i, password);
        if (taken == OptionTaken::Refused) return Parsed::Refused;
        if (taken == OptionTaken::UsageError) return Parsed::UsageError;
        if (taken == OptionTaken::Yes) {
            command.options.password = password.value;
        } else if (a == "--solid") {
            command.options.solid = true;
        } else if (a == "--method") {
            if (!value(v)) return Parsed::UsageError;
            // Each match overwrites the earlier choice, so with "--method fast --method store" the
            // last one counts. An unknown word is an error instead of falling back to the default.
            if (v == "store") command.options.method = archive::PackMethod::Store;
            else if (v == "fast") command.options.method = archive::PackMethod::Fast;
            else if (v == "best") command.options.method = archive::PackMethod::Best;
            else return Parsed::UsageError;
        } else if (a == "--marker") {
            if (!value(v)) return Parsed::UsageError;
            if (v == "standard") command.options.alternativeMarker = false;
            else if (v == "alt") command.options.alternativeMarker = true;
            else return Parsed::UsageError;
        } else if (a.starts_with("-") && a.size() > 1) {
            return Parsed::UsageError;
        } else if (command.output.empty()) {
            // Options may stand anywhere between the names: "--solid out.dat a --method fast b"
            // gives out.dat as output and a and b as inputs, in that order.
            command.output = std::string(a);
        } else {
            command.inputs.emplace_back(a);
        }
    }
    // This can be checked only after the loop, since the names may come after the options.
    return !command.output.empty() && !command.inputs.empty() ? Parsed::Ok : Parsed::UsageError;
}

}  // namespace

int Pack(const Args& args) {
    if (WantsHelp(args)) return std::fputs(kPackHelp.c_str(), stdout), 0;
    PackCommand command;
    switch (ParsePackArgs(args, command)) {
        case Parsed::Ok: break;
        case Parsed::Refused: return 2;
        case Parsed::UsageError: return std::fputs(kPackHelp.c_str(), stderr), 2;
    }

    // Sized beforehand so that members[i] is filled in place from inputs[i], keeping the order of
    // the command line.
    std::vector<archive::PackMember> members(command.inputs.size());
    uint64_t total = 0;
    for (size_t i = 0; i < command.inputs.size(); ++i) {
        std::string stored;
        // The stored name is worked out here for its check alone; the string itself is not used
        // again. A path that cannot be stored is thus reported before PackMemberFromFile is called
        // for it.
        archive::PackResult r = archive::StoredMemberName(command.inputs[i], stored);
        if (r.ok()) r = archive::PackMemberFromFile(command.inputs[i], command.inputs[i], members[i]);
        // The first input that fails ends the command before PackToFile is reached, so no output
        // is begun for an incomplete set.
        if (!r.ok()) {
            std::fprintf(stderr, "nbtool: %s\n", Printable(r.Message()).c_str());
            return 1;
        }
        // Adds up the sizes of the inputs for the closing message, so the number printed is not
        // the size of the archive.
        total += uint64_t(members[i].source.size);
    }
    std::string error;
    if (!PackToFile(command.output, members, command.options, error)) {
        std::fprintf(stderr, "nbtool: %s\n", Printable(error).c_str());
        return 1;
    }
    std::printf("packed %zu member%s, %llu bytes, into %s\n", members.size(), members.size() == 1 ? "" : "s",
                (unsigned long long)total, Printable(command.output).c_str());
    return 0;
}

}  // namespace nbtool
