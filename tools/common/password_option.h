// The password options every nbtool command takes, parsed in one place so
// that they mean the same everywhere.
#pragma once

#include <string>

#include "commands.h"

namespace nbtool {

// -p PASSWORD / --password PASSWORD, or --archive-password for the password
// the disk's own archive is built with. An empty PASSWORD (-p "") means no
// password at all, exactly as if the option were not given.
struct PasswordOption {
    std::string value;   // empty: no password
    bool given() const { return !value.empty(); }
    const char* get() const { return value.empty() ? nullptr : value.c_str(); }
};

// Refused: the value breaks the one password rule (at most 254 bytes, the
// most the format's key schedule takes); the message is already printed and
// the command ends with the usage error's code.
enum class OptionTaken { No, Yes, UsageError, Refused };

// Takes a password option at args[i] (and its value, moving i on).
OptionTaken TakePasswordOption(const Args& args, size_t& i, PasswordOption& password);

// The lines every command's --help shows for these options.
inline constexpr const char* kPasswordHelp =
    "  -p, --password PASSWORD  the archive's password; -p \"\" means no password\n"
    "  --archive-password       the password the disk's own archive is built with\n";

}  // namespace nbtool
