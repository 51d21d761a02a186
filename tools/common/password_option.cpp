/*
 * Recognises a password option at the caller's place in the arguments and stores its value over
 * any earlier one, so the last option wins.
 */
#include "password_option.h"

#include <cstdio>

#include "archive/archive.h"
#include "archive/writer.h"

namespace nbtool {

OptionTaken TakePasswordOption(const Args& args, size_t& i, PasswordOption& password) {
    if (args[i] == "-p" || args[i] == "--password") {
        if (i + 1 >= args.size()) return OptionTaken::UsageError;
        // Leaves i on the value, not past it; a value that begins with a dash is taken too.
        password.value = std::string(args[++i]);
        // One rule and one message for every command: the writer's own.
        if (password.value.size() > archive::kMaxPasswordLength) {
            archive::PackResult refusal{archive::PackStatus::BadPassword, {}, {}};
            std::fprintf(stderr, "nbtool: %s\n", refusal.Message().c_str());
            return OptionTaken::Refused;
        }
        return OptionTaken::Yes;
    }
    if (args[i] == "--archive-password") {
        password.value = archive::ArchivePassword();
        return OptionTaken::Yes;
    }
    return OptionTaken::No;
}

}  // namespace nbtool
