/*
 * Finds a member in a listing, extracts it into memory and turns a failure into a sentence for the
 * user. Callers first pass the listing to ArchiveProblem, then take a member from FindMember and
 * hand it to ExtractChecked. Only when the result is not a whole member does MemberProblem work
 * out the reason from the block's header fields.
 */
#include "archive_member.h"

#include <cerrno>
#include <cstring>

namespace nbtool {
namespace {

// Why a member that ExtractMember refused or that fails its CRC is bad.
std::string MemberProblem(const archive::BlockInfo& b, bool extracted, bool passwordGiven) {
    bool encrypted = (b.flags & archive::kFileEncrypted) != 0;
    bool compressed = b.method != archive::kMethodStored;
    // The order matters: an unsupported version or method explains any later failure, so it is
    // named before damage or the password. A stored, unencrypted member of version 15 passes all
    // three version tests.
    if (b.unpackVersion < 13 || b.unpackVersion > 20)
        return "needs RAR unpack version " + std::to_string(b.unpackVersion) + ", which is not supported (13 to 20 are)";
    if (b.unpackVersion < 20 && compressed)
        return "is compressed with the RAR 1.x algorithm (unpack version " + std::to_string(b.unpackVersion) +
               "), which is not supported";
    if (b.unpackVersion < 20 && encrypted && passwordGiven)
        return "is encrypted with the RAR 1.x cipher, which is not supported";
    if (!extracted) return "could not be decoded (damaged archive, or an earlier member of a solid archive is unreadable)";
    if (encrypted && !passwordGiven) return "is encrypted: give its password with -p (or --archive-password)";
    if (encrypted) return "CRC-32 mismatch: wrong password or damaged data";
    return "CRC-32 mismatch: damaged data";
}

}  // namespace

const archive::BlockInfo* FindMember(const archive::Listing& listing, const std::string& name) {
    for (const auto& b : listing.blocks)
        if (b.headType == archive::kFileBlock && archive::CompareMemberNames(name.c_str(), b.name.c_str()) == 0)
            return &b;
    return nullptr;
}

// A damaged archive gives no problem here, so callers check for that status themselves. For
// CannotOpen the text uses errno, so call this right after ListArchive.
std::optional<std::string> ArchiveProblem(const archive::Listing& listing, const std::string& path) {
    switch (listing.status) {
        case archive::ListStatus::CannotOpen:
            return "cannot read '" + path + "': " + std::strerror(errno);
        case archive::ListStatus::NotAnArchive:
            return "'" + path + "' is not a RAR archive (no RAR marker and main header at its start)";
        default:
            return std::nullopt;
    }
}

Outcome ExtractChecked(const std::string& archivePath, const archive::BlockInfo& member, const char* password,
                       Buffer& out) {
    // `out` must come in empty, as its pointer is overwritten without being freed.
    int result = archive::ExtractMember(&out.data, &out.size, member.name.c_str(), archivePath.c_str(), password);
    bool extracted = result == 1;
    if (extracted && out.size == member.unpackedSize && archive::Crc32({out.data, out.size}) == member.fileCrc)
        return {true, {}};
    return {false, MemberProblem(member, extracted, password != nullptr)};
}

}  // namespace nbtool
