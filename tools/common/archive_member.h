// Reading one member of an archive for a user: find it, stream it into a
// sink while its CRC-32 is taken, and say in plain words what is wrong when
// something is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive.h"

namespace nbtool {

// A file block that stands for a folder (all three dictionary bits set).
inline bool IsDirectory(const archive::BlockInfo& b) {
    return (b.flags & archive::kFileDirectory) == archive::kFileDirectory;
}

// The first file block whose name compares equal to `name`, as ExtractMember finds it.
const archive::BlockInfo* FindMember(const archive::Listing& listing, const std::string& name);

// Why the archive as a whole cannot be used, or nothing. `error` is errno as
// the caller took it the moment the archive call returned.
std::optional<std::string> ArchiveProblem(archive::ListStatus status, const std::string& path, int error);

// What is wrong with a listing whose status is Damaged: where the archive
// is cut short and how many members the cut took, or where it is damaged.
// Raw text: names in it go through Printable before they are shown.
std::string DamageText(const archive::Listing& listing, const std::string& path);

// Passes bytes on to another sink (or nowhere) and keeps their CRC-32.
class CheckingSink : public archive::MemberSink {
public:
    explicit CheckingSink(archive::MemberSink* next) : next_(next) {}
    bool Reserve(uint32_t unpackedSize) override { return next_ == nullptr || next_->Reserve(unpackedSize); }
    bool Write(std::span<const uint8_t> bytes) override;
    void Reset() {
        crc_ = 0;
        count_ = 0;
    }
    uint32_t crc() const { return crc_; }
    uint64_t count() const { return count_; }

private:
    archive::MemberSink* next_;
    uint32_t crc_ = 0;
    uint64_t count_ = 0;
};

struct Outcome {
    bool ok = false;
    std::string problem;   // when not ok: what is wrong, to follow the member's name
};

// Judges a finished extraction of `member`: the reader's own refusal, or a
// size or CRC-32 that does not match the header. `error` is errno as it was
// the moment the extraction ended, for the refusals a system call caused.
// `archiveEnd`, when not -1, is where a cut archive ends: a member whose data
// runs past it is named as cut short instead.
Outcome Judge(const archive::BlockInfo& member, const archive::StreamResult& result, int error,
              const CheckingSink& checked, bool passwordGiven, int64_t archiveEnd = -1);

// Streams `member` into `sink` and judges the result.
Outcome ExtractChecked(const std::string& archivePath, const archive::BlockInfo& member, const char* password,
                       archive::MemberSink* sink, int64_t archiveEnd = -1);

}  // namespace nbtool
