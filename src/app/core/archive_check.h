// Why the archive cannot be read, told once at start-up. Without it a missing
// file, a folder, a file of another kind, a damaged archive and a wrong
// password all look alike: a blank disk and one failed load after another.
#pragma once

#include <cstdint>
#include <string>

namespace app {

enum class ArchiveProblem {
    None,           // readable: at least its headers, and an encrypted member passed its check
    NotFound,       // nothing at the path
    CannotOpen,     // there, but the system will not open it (permissions, ...)
    NotAnArchive,   // a folder, an empty file, or no RAR 2.x marker and main header
    Damaged,        // a block header malformed or cut off, or a member's data cut off
    WrongPassword,  // every encrypted member checked failed its CRC-32
};

struct ArchiveCheck {
    ArchiveProblem problem = ArchiveProblem::None;
    int64_t offset = 0;        // Damaged: the byte where the damage begins
    std::string detail;        // what more there is to say ("it is a folder", the system's error text)
};

// Looks at the archive the disk is about to read: the file, the block
// headers, and as many encrypted members (decoded into a checksum only) as
// it takes to meet one whose CRC-32 matches.
ArchiveCheck CheckArchive(const std::string& path, const char* password);

// One line for a person, without the program's name: "the archive 'x' was
// not found". Control bytes of the path are escaped.
std::string DescribeArchiveProblem(const std::string& path, const ArchiveCheck& check);

// An untrusted text (a path) with its control bytes escaped as `ls` shows
// them (\033, \n), for a line on a terminal.
std::string Printable(const std::string& text);

// The line in the log and, after "nimbra: ", on standard error; nothing when
// the archive is readable. Returns whether there was a problem.
bool ReportArchiveProblem(const std::string& path, const ArchiveCheck& check);

}  // namespace app
