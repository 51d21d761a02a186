/*
 * Tests an archive in stages of growing cost: the file's status, then its block headers, then the
 * decoding of encrypted members against their CRC-32. The check returns at the first problem, so
 * each stage can count on what the earlier ones ruled out. The member walk calls back into a probe
 * that only counts passes and failures; nothing decoded is kept. The result carries raw text,
 * which is escaped when it is made into one line for a person, and that line goes to the log,
 * standard error and a notice.
 */
#include "app/core/archive_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "log/log.h"
#include "resources/assets.h"

namespace app {

namespace {

// The CRC-32 of a member's bytes, as they come; nothing is kept.
class ChecksumSink : public archive::MemberSink {
public:
    bool Write(std::span<const uint8_t> bytes) override {
        // The running value goes back in as the start value, so a member that arrives in several
        // pieces still ends with the CRC of the whole.
        crc = archive::Crc32(bytes, crc);
        return true;
    }
    uint32_t crc = 0;
};

// Decodes encrypted members until one matches its CRC-32. A member larger
// than any the disk takes is passed over: it would be refused anyway.
class PasswordProbe : public archive::MemberVisitor {
public:
    archive::MemberSink* Begin(const archive::BlockInfo& member) override {
        // After the first pass every later member is declined, so `passed` never exceeds 1 and the
        // decoding stops there.
        if (passed > 0 || (member.flags & archive::kFileEncrypted) == 0) return nullptr;
        if (member.unpackedSize > resources::kMaxModuleMemberBytes) return nullptr;
        // The one sink is reused, so its CRC must return to 0 for each member; it lives in the
        // probe because the walk writes through the returned pointer after Begin has ended.
        sink = ChecksumSink{};
        return &sink;
    }
    void End(const archive::BlockInfo& member, const archive::StreamResult& result) override {
        // A pass needs all three: no refusal, the full unpacked size and the matching CRC.
        // Anything less counts as failed.
        const bool whole = result.refusal == archive::Refusal::None && result.bytesWritten == member.unpackedSize;
        if (whole && sink.crc == member.fileCrc)
            ++passed;
        else
            ++failed;
    }
    int passed = 0, failed = 0;

private:
    ChecksumSink sink;
};

}  // namespace

std::string Printable(const std::string& text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up are not negative and caught by the `< 0x20` test; UTF-8
    // text passes through unchanged.
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            // A backslash, three octal digits and the terminator take five bytes; 0x7F, the
            // highest value that gets here, becomes \177.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", unsigned(c));
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out;
}


ArchiveCheck CheckArchive(const std::string& path, const char* password) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        // Only these two say that nothing is at the path (a part of it is missing or is no
        // folder). Other errors, such as a folder that may not be searched, leave that open and
        // are told in the system's words.
        if (errno == ENOENT || errno == ENOTDIR) return {ArchiveProblem::NotFound, 0, {}};
        return {ArchiveProblem::CannotOpen, 0, std::strerror(errno)};
    }
    if (S_ISDIR(st.st_mode)) return {ArchiveProblem::NotAnArchive, 0, "it is a folder"};
    // Opening anything else (a FIFO, a device) could wait for ever or read
    // without end.
    if (!S_ISREG(st.st_mode)) return {ArchiveProblem::NotAnArchive, 0, "it is not a regular file"};
    if (st.st_size == 0) return {ArchiveProblem::NotAnArchive, 0, "it is empty"};

    // Cleared so that a value left by an earlier call is not taken for the reason the open failed;
    // if it is still 0 afterwards, the fixed text is used.
    errno = 0;
    const archive::Listing listing = archive::ListArchive(path.c_str());
    switch (listing.status) {
    case archive::ListStatus::CannotOpen:
        return {ArchiveProblem::CannotOpen, 0, errno != 0 ? std::strerror(errno) : "it cannot be opened"};
    case archive::ListStatus::NotAnArchive: return {ArchiveProblem::NotAnArchive, 0, {}};
    case archive::ListStatus::Damaged:
        if (listing.truncated) {
            std::string detail = "the file ends there";
            // With a file of 1000 bytes and a last block from 900 to 1200, the offset reported is
            // 1000 and the detail names 900 and 1200.
            if (!listing.blocks.empty() && listing.blocks.back().end() > listing.fileSize)
                detail += ", inside the block at byte " + std::to_string(listing.blocks.back().offset) +
                          ", which runs to byte " + std::to_string(listing.blocks.back().end());
            else if (listing.damagedAt >= 0)
                detail += ", inside the block header at byte " + std::to_string(listing.damagedAt);
            return {ArchiveProblem::Damaged, listing.fileSize, detail};
        }
        // A negative `damagedAt` becomes 0, so the message never names a negative byte.
        return {ArchiveProblem::Damaged, std::max<int64_t>(listing.damagedAt, 0), "a block header there is malformed or cut off"};
    case archive::ListStatus::Ok: break;
    }

    PasswordProbe probe;
    archive::StreamEveryMember(path, password, probe);
    // One pass clears the password even if other members failed. With no member tried both counts
    // are 0, and the archive counts as readable. The detail is just the number of failures, which
    // DescribeArchiveProblem sets before " tried".
    if (probe.passed == 0 && probe.failed > 0)
        return {ArchiveProblem::WrongPassword, 0, std::to_string(probe.failed)};
    return {};
}

std::string DescribeArchiveProblem(const std::string& path, const ArchiveCheck& check) {
    const std::string name = "the archive '" + Printable(path) + "'";
    const std::string detail = Printable(check.detail);
    switch (check.problem) {
    case ArchiveProblem::None: return {};
    case ArchiveProblem::NotFound: return name + " was not found";
    case ArchiveProblem::CannotOpen: return name + " cannot be opened: " + detail;
    case ArchiveProblem::NotAnArchive:
        return name + " is not an archive of this kind (RAR 2.x)" + (detail.empty() ? "" : ": " + detail);
    case ArchiveProblem::Damaged: return name + " is damaged at byte " + std::to_string(check.offset) + ": " + detail;
    case ArchiveProblem::WrongPassword:
        return "no encrypted member of " + name + " passed its check (" + detail +
               " tried): most likely a wrong password";
    }
    return {};
}

bool ReportArchiveProblem(const std::string& path, const ArchiveCheck& check) {
    if (check.problem == ArchiveProblem::None) return false;
    const std::string line = DescribeArchiveProblem(path, check);
    // The line goes in as an argument, not as the format, because a path may hold a percent sign.
    logging::Log("Archive::Unreadable(%s)", line.c_str());
    std::fprintf(stderr, "nimbra: %s\n", line.c_str());
    std::fflush(stderr);
    logging::Notice(logging::NoticeKind::ArchiveUnreadable, line.c_str());
    return true;
}

}  // namespace app
