/*
 * Finds a member in an archive's listing, streams it through a CRC-32 check and turns whatever
 * went wrong into text for the user. ExtractChecked ties the steps together: it wraps the caller's
 * sink in a CheckingSink, runs the reader, saves errno and lets Judge weigh the refusal, size and
 * checksum. ArchiveProblem and DamageText cover the archive as a whole instead, the first when it
 * can't be used, the second when its listing stops early.
 */
#include "archive_member.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace nbtool {
namespace {

// Each text is a predicate that follows the member's name. `error` matters only for CannotOpen and
// OutputFailed, where a system call failed.
std::string RefusalText(archive::Refusal refusal, const archive::BlockInfo& b, int error) {
    using archive::Refusal;
    switch (refusal) {
        case Refusal::UnsupportedVersion:
            return "needs RAR unpack version " + std::to_string(b.unpackVersion) +
                   ", which is not supported (13 to 20 are)";
        case Refusal::OldCompression:
            return "is compressed with the RAR 1.x algorithm (unpack version " + std::to_string(b.unpackVersion) +
                   "), which is not supported";
        case Refusal::OldCipher:
            return "is encrypted with the RAR 1.x cipher, which is not supported";
        case Refusal::EarlierMemberRefused:
            return "cannot be decoded: an earlier member of this solid archive is unreadable";
        case Refusal::DamagedBlock:
            return "cannot be reached: the archive is damaged before it";
        case Refusal::NoSuchMember:
            return "is not in the archive any more";
        case Refusal::CannotOpen:
            return std::string("cannot be read: ") + std::strerror(error);
        case Refusal::NotAnArchive:
            return "cannot be read: the file is no longer a RAR archive";
        case Refusal::OutOfMemory:
            return "does not fit in memory";
        case Refusal::OutputFailed:
            return std::string("could not be written out: ") + std::strerror(error);
        case Refusal::None:
            break;
    }
    return {};
}

}  // namespace

// The result points into listing.blocks, so it holds only while the listing lives and its blocks
// aren't changed.
const archive::BlockInfo* FindMember(const archive::Listing& listing, const std::string& name) {
    for (const auto& b : listing.blocks)
        if (b.headType == archive::kFileBlock && archive::CompareMemberNames(name.c_str(), b.name.c_str()) == 0)
            return &b;
    return nullptr;
}

std::optional<std::string> ArchiveProblem(archive::ListStatus status, const std::string& path, int error) {
    switch (status) {
        case archive::ListStatus::CannotOpen: {
            // The reader takes only a regular file (never waiting on a FIFO);
            // say so rather than the errno it leaves for that case.
            struct stat info {};
            // stat() may overwrite errno, but `error` was passed by value, so the message below
            // still gives the reader's own failure.
            if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
                return "cannot read '" + path + "': not a regular file (a FIFO, device, socket or folder is never read as an archive)";
            return "cannot read '" + path + "': " + std::strerror(error);
        }
        case archive::ListStatus::NotAnArchive:
            return "'" + path + "' is not a RAR archive (no RAR marker and main header at its start)";
        default:
            return std::nullopt;
    }
}

std::string DamageText(const archive::Listing& listing, const std::string& path) {
    const std::string at = std::to_string(listing.damagedAt);
    if (!listing.truncated) return "'" + path + "' is damaged at byte " + at + ", after the blocks listed";
    std::string text = "'" + path + "' is truncated at byte " + std::to_string(listing.fileSize) + ", inside the block at byte " + at;
    const archive::BlockInfo* last = listing.blocks.empty() ? nullptr : &listing.blocks.back();
    // The last block listed is named only if the cut falls inside it, that is, if it starts at
    // damagedAt; otherwise the name would belong to an intact member.
    if (last && last->offset == listing.damagedAt && last->headType == archive::kFileBlock)
        text += " (member '" + last->name + "')";
    const int lost = listing.membersLost;
    text += ": " + std::to_string(lost) + (lost == 1 ? " member" : " members") + " lost, and any that followed";
    return text;
}

bool CheckingSink::Write(std::span<const uint8_t> bytes) {
    // The running CRC goes back in as the start value, so the result doesn't depend on how the
    // data is split into chunks.
    crc_ = archive::Crc32(bytes, crc_);
    count_ += bytes.size();
    return next_ == nullptr || next_->Write(bytes);
}

Outcome Judge(const archive::BlockInfo& member, const archive::StreamResult& result, int error,
              const CheckingSink& checked, bool passwordGiven, int64_t archiveEnd) {
    // The order of the tests matters. A refusal comes first, as the bytes counted so far prove
    // nothing. A full match comes next, so an intact member passes even in a cut archive.
    if (result.refusal != archive::Refusal::None) return {false, RefusalText(result.refusal, member, error)};
    if (checked.count() == member.unpackedSize && checked.crc() == member.fileCrc) return {true, {}};
    // With archiveEnd 4200 and a member ending at 5000, missing bytes explain the mismatch, so
    // this goes before any talk of passwords.
    if (archiveEnd >= 0 && member.end() > archiveEnd)
        return {false, "is cut short: damaged data, as the archive is truncated at byte " + std::to_string(archiveEnd) +
                           " and the member needs bytes up to " + std::to_string(member.end())};
    bool encrypted = (member.flags & archive::kFileEncrypted) != 0;
    if (encrypted && !passwordGiven) return {false, "is encrypted: give its password with -p (or --archive-password)"};
    // A wrong password shows only as wrong bytes, so it can't be told from damage here.
    if (encrypted) return {false, "CRC-32 mismatch: wrong password or damaged data"};
    return {false, "CRC-32 mismatch: damaged data"};
}

Outcome ExtractChecked(const std::string& archivePath, const archive::BlockInfo& member, const char* password,
                       archive::MemberSink* sink, int64_t archiveEnd) {
    CheckingSink checked(sink);
    archive::StreamResult result = archive::StreamMember(archivePath, member.name.c_str(), password, checked);
    // Saved at once, since later library calls may change errno.
    const int error = errno;
    return Judge(member, result, error, checked, password != nullptr, archiveEnd);
}

}  // namespace nbtool
