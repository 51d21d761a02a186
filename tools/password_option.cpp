/*
 * Consumes a password option at args[i], leaving i on the last argument used, so the caller's own
 * increment moves past it; other arguments change nothing.
 */
#include "password_option.h"

#include "archive/archive.h"

namespace nbtool {

OptionTaken TakePasswordOption(const Args& args, size_t& i, PasswordOption& password) {
    if (args[i] == "-p" || args[i] == "--password") {
        if (i + 1 >= args.size()) return OptionTaken::UsageError;
        password.value = std::string(args[++i]);
        return OptionTaken::Yes;
    }
    if (args[i] == "--archive-password") {
        password.value = archive::ArchivePassword();
        return OptionTaken::Yes;
    }
    return OptionTaken::No;
}

}  // namespace nbtool
