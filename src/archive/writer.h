// The archive writer: builds RAR 2.x archives that any RAR 2.x reader (and
// ExtractMember) reads: stored members or members compressed with the RAR 2.0
// method (unpack version 20, LZ and audio mode), solid or not, optionally
// encrypted with the RAR 2.0 cipher.
//
// Member names are stored with a backslash as the path separator, the way
// DOS and Windows archivers of that format write them (host OS Win32); any
// '/' given is turned into '\'. Names must be relative, without "." or ".."
// components, and at most 259 bytes long.
//
// Every file block carries unpack version 20, the long-block flag and the
// window-size bits for 1 MiB (kDictionary1M), which readers that size their
// window from the header need for distances beyond 64 KiB. Compressed members
// are method kMethodFast or kMethodBest; outside a solid archive a member that
// would not shrink is stored (kMethodStored) instead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "archive/format.h"

namespace archive {

enum class PackMethod { Store, Fast, Best };

struct PackOptions {
    PackMethod method = PackMethod::Best;
    bool solid = false;
    bool alternativeMarker = false;   // "Ombrel!" instead of the standard marker
    std::string password;             // empty: no encryption; at most 254 bytes
};

// What a file was when it was chosen for packing. Reading it checks that it
// still is that file, of that size and modification time, before and after.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;                // -1: not taken; reading then checks only that nothing changes during it
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    bool SameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const FileIdentity&) const = default;
};

struct PackMember {
    std::string name;                 // relative path, '/' or '\' separated
    std::vector<uint8_t> data;        // the member's bytes, unless `path` is set
    uint32_t dosTime = 0;             // modification time in DOS format
    uint32_t attributes = kAttributeArchive;   // DOS attributes
    std::string path = {};            // when set, the bytes are read from this file piece by piece while packing
    FileIdentity source = {};         // the file at `path` as PackMemberFromFile found it
};

enum class PackStatus {
    Ok,
    BadName,          // empty, absolute, or with an empty, "." or ".." component
    NameTooLong,      // over 259 bytes
    DuplicateName,    // compares equal to an earlier member's name
    MemberTooLarge,   // 2 GiB or more
    ArchiveTooLarge,  // the archive would reach 2 GiB
    BadPassword,      // longer than 254 bytes or contains a NUL
    CannotRead,       // an input file, or one that is not a regular file
    InputChanged,     // an input file changed while it was being packed
    CannotWrite,      // the archive file
    OutOfMemory,      // an allocation failed; no archive was made
};

struct PackResult {
    PackStatus status = PackStatus::Ok;
    std::string subject;   // the member name or path the status is about
    std::string detail;    // system error text, where there is one

    bool ok() const { return status == PackStatus::Ok; }
    std::string Message() const;   // one line for a user
};

// Checks a member name and returns the form stored in the archive.
PackResult StoredMemberName(const std::string& given, std::string& stored);

// None of these throws: a failed allocation anywhere inside comes back as
// PackStatus::OutOfMemory, like every other failure as a status.

// Builds the whole archive in memory. Same members and options, same bytes,
// whether a member's bytes are given or read from its file.
PackResult PackArchive(std::span<const PackMember> members, const PackOptions& options,
                       std::vector<uint8_t>& archiveBytes);

// Builds the archive and writes it to `path` through a temporary file beside
// it (see archive/temporary_file.h) that is renamed into place only when
// complete; on failure nothing is left behind and an existing file at `path`
// is untouched. Members are read, packed and written a piece at a time, so
// memory stays bounded whatever their size.
PackResult PackArchiveToFile(const std::string& path, std::span<const PackMember> members,
                             const PackOptions& options);

// The same into `file`, an empty stream open for writing and seeking, for
// callers that make the file themselves. The stream is flushed, not closed.
PackResult PackArchiveToStream(std::FILE* file, std::span<const PackMember> members, const PackOptions& options);

// Sets up a member named `name` whose bytes come from the file at `path`
// (read while packing), with the file's modification time (local time, as
// DOS archivers record it). Checks that the file is a readable regular file
// of less than 2 GiB; the open never waits, so a FIFO is refused rather than
// waited on. The file's identity, size and time go into member.source.
PackResult PackMemberFromFile(const std::string& path, const std::string& name, PackMember& member);

// The DOS date and time of a POSIX time in the local time zone.
uint32_t DosTime(int64_t unixTime);

}  // namespace archive
