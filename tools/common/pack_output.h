// Writing an archive the way every nbtool command does it: into a guarded
// temporary file beside OUT (see archive/interrupts.h), renamed over OUT only when
// complete, and never from an input that is OUT or that temporary file.
#pragma once

#include <span>
#include <string>

#include "archive/writer.h"

namespace nbtool {

// False with a message (raw text: pass it through Printable) when the
// archive could not be written; nothing is left behind then.
bool PackToFile(const std::string& output, std::span<const archive::PackMember> members,
                const archive::PackOptions& options, std::string& error);

}  // namespace nbtool
