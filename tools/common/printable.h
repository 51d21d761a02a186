// Names from an archive, a folder or a module are bytes anyone may have
// chosen, and a terminal obeys some bytes: ESC sequences set its title,
// clear it or move its cursor, a newline forges a line. Everything nbtool
// prints about such a name goes through Printable first.
#pragma once

#include <string>
#include <string_view>

namespace nbtool {

// `text` with every control byte escaped as ls -b shows it: \a \b \t \n \v
// \f \r by letter, the others (ESC, DEL, ...) as three octal digits, \033.
// Bytes from 0x80 up pass only as whole UTF-8 characters that are not
// control characters themselves (U+0080 to U+009F are); any other such byte
// is shown in octal. A backslash stays as it is: it is the archives' path
// separator.
std::string Printable(std::string_view text);

}  // namespace nbtool
