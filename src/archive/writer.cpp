// Archive layout: marker, main header, then one file block per member with
// its packed data, each header carrying the low 16 bits of its CRC-32.
#include "archive/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "archive/archive.h"
#include "archive/bytes.h"
#include "archive/cipher.h"
#include "archive/file_handle.h"
#include "archive/format.h"
#include "archive/stream_encoder.h"
#include "archive/temporary_file.h"

namespace archive {
namespace {

// Fills in headCrc of the header that starts at `start` and runs to the end.
void SealHeader(std::vector<uint8_t>& out, size_t start) {
    uint32_t crc = Crc32(std::span<const uint8_t>(out.data() + start + 2, out.size() - start - 2));
    StoreLe16(out.data() + start, crc);
}

void WriteMainHeader(std::vector<uint8_t>& out, bool solid) {
    size_t start = out.size();
    AppendLe16(out, 0);
    out.push_back(kMainBlock);
    AppendLe16(out, solid ? kMainSolid : 0);
    AppendLe16(out, kMainHeaderSize);
    AppendLe16(out, 0);
    AppendLe32(out, 0);
    SealHeader(out, start);
}

PackResult Fail(PackStatus status, std::string subject, std::string detail = {}) {
    return {status, std::move(subject), std::move(detail)};
}

// Runs one entry point of the API. The packer's allocations (the match
// finder's tables, the coder's buffers, the archive growing in memory, the
// names and messages) throw std::bad_alloc when memory runs out; here that
// becomes a status, so that no exception leaves the API.
template <typename Body>
PackResult Guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        PackResult r;   // empty strings: nothing more to allocate
        r.status = PackStatus::OutOfMemory;
        return r;
    }
}

constexpr size_t kPieceSize = size_t(1) << 20;   // bytes read, packed and written at a time

// Where the archive's bytes go: a growing buffer or a file. Header fields
// known only once a member's data is through (its sizes and CRC) are
// patched in afterwards.
class ArchiveOutput {
public:
    explicit ArchiveOutput(std::vector<uint8_t>& memory) : memory_(&memory) {}
    explicit ArchiveOutput(std::FILE* file) : file_(file) {}

    uint64_t Size() const { return size_; }
    int Error() const { return error_; }

    bool Append(std::span<const uint8_t> bytes) {
        if (bytes.empty()) return true;
        if (memory_) {
            memory_->insert(memory_->end(), bytes.begin(), bytes.end());
        } else if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
            return Failed();
        }
        size_ += bytes.size();
        return true;
    }

    bool Patch(uint64_t offset, std::span<const uint8_t> bytes) {
        if (memory_) {
            std::copy(bytes.begin(), bytes.end(), memory_->begin() + ptrdiff_t(offset));
            return true;
        }
        if (fseeko(file_, off_t(offset), SEEK_SET) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
            fseeko(file_, off_t(size_), SEEK_SET) != 0)
            return Failed();
        return true;
    }

    // Drops everything from `size` on.
    bool Truncate(uint64_t size) {
        size_ = size;
        if (memory_) {
            memory_->resize(size_t(size));
            return true;
        }
        if (std::fflush(file_) != 0 || ftruncate(fileno(file_), off_t(size)) != 0 ||
            fseeko(file_, off_t(size), SEEK_SET) != 0)
            return Failed();
        return true;
    }

private:
    bool Failed() {
        if (error_ == 0) error_ = errno ? errno : EIO;
        return false;
    }

    std::vector<uint8_t>* memory_ = nullptr;
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    int error_ = 0;
};

// The RAR 2.0 cipher over a member's packed bytes as they come: whole
// 16-byte blocks are enciphered and passed on, the last one zero-padded.
class MemberCipher {
public:
    explicit MemberCipher(const std::string& password) { cipher_.SetPasswordKeys(password.c_str()); }
    MemberCipher(const MemberCipher&) = delete;
    MemberCipher& operator=(const MemberCipher&) = delete;

    bool Put(std::span<const uint8_t> bytes, ArchiveOutput& out) {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        size_t whole = pending_.size() & ~size_t(15);
        for (size_t offset = 0; offset < whole; offset += 16)
            cipher_.EncipherBlock(std::span<uint8_t, 16>(pending_.data() + offset, 16));
        bool ok = out.Append(std::span(pending_).first(whole));
        pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(whole));
        return ok;
    }

    bool Finish(ArchiveOutput& out) {
        if (pending_.empty()) return true;
        pending_.resize(16, 0);
        return Put({}, out);
    }

private:
    CipherState cipher_;
    std::vector<uint8_t> pending_;
};

// An input file opened for reading, closed when it goes.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of
    // waiting for one; it is refused below like any other file that is not
    // regular.
    PackResult Open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return Fail(PackStatus::CannotRead, path, std::strerror(errno));
        struct stat info {};
        if (!Stat(info)) return Fail(PackStatus::CannotRead, path, std::strerror(errno));
        if (!S_ISREG(info.st_mode))
            return Fail(PackStatus::CannotRead, path, "not a regular file (a FIFO, device, socket or folder is never packed)");
        return {};
    }
    bool Stat(struct stat& info) const { return ::fstat(fd_, &info) == 0; }
    bool Identity(FileIdentity& identity) const {
        struct stat info {};
        if (!Stat(info)) return false;
        identity.device = uint64_t(info.st_dev);
        identity.inode = uint64_t(info.st_ino);
        identity.size = int64_t(info.st_size);
        identity.mtimeSeconds = int64_t(info.st_mtim.tv_sec);
        identity.mtimeNanoseconds = int64_t(info.st_mtim.tv_nsec);
        return true;
    }
    // Fills `buffer` as far as the file goes; -1 on a read error.
    ssize_t Read(std::span<uint8_t> buffer) {
        size_t got = 0;
        while (got < buffer.size()) {
            ssize_t n = ::read(fd_, buffer.data() + got, buffer.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            got += size_t(n);
        }
        return ssize_t(got);
    }

private:
    int fd_ = -1;
};

// Hands a member's bytes to `use` a piece at a time, from memory or from its
// file; `use` returns false to stop. A file is checked before and after it
// is read against what it was when chosen (member.source, when taken): the
// same file, size and modification time, and exactly that many bytes read.
// So a file that changes under the packer is caught rather than archived
// half old, half new.
template <typename Use>
PackResult ForEachPiece(const PackMember& member, Use use) {
    if (member.path.empty()) {
        std::span<const uint8_t> data(member.data);
        for (size_t offset = 0; offset < data.size(); offset += kPieceSize)
            if (!use(data.subspan(offset, std::min(kPieceSize, data.size() - offset)))) return {};
        return {};
    }
    InputFile f;
    if (PackResult r = f.Open(member.path); !r.ok()) return r;
    FileIdentity before, after;
    if (!f.Identity(before)) return Fail(PackStatus::CannotRead, member.path, std::strerror(errno));
    if (member.source.size >= 0 && before != member.source) return Fail(PackStatus::InputChanged, member.path);
    std::vector<uint8_t> piece(kPieceSize);
    uint64_t total = 0;
    for (;;) {
        ssize_t n = f.Read(piece);
        if (n < 0) return Fail(PackStatus::CannotRead, member.path, std::strerror(errno));
        if (n == 0) break;
        total += uint64_t(n);
        if (total >= kMaxArchiveSize) return Fail(PackStatus::MemberTooLarge, member.name);
        if (!use(std::span<const uint8_t>(piece.data(), size_t(n)))) return {};
    }
    if (!f.Identity(after)) return Fail(PackStatus::CannotRead, member.path, std::strerror(errno));
    if (after != before || total != uint64_t(before.size)) return Fail(PackStatus::InputChanged, member.path);
    return {};
}

struct FileBlock {
    uint16_t flags = 0;
    uint64_t packedSize = 0;
    uint64_t unpackedSize = 0;
    uint32_t crc = 0;
    uint8_t method = kMethodStored;
};

std::vector<uint8_t> FileHeader(const PackMember& member, const std::string& name, const FileBlock& block) {
    std::vector<uint8_t> out;
    AppendLe16(out, 0);
    out.push_back(kFileBlock);
    AppendLe16(out, block.flags);
    AppendLe16(out, uint32_t(kFileHeaderSize + name.size()));
    AppendLe32(out, uint32_t(block.packedSize));
    AppendLe32(out, uint32_t(block.unpackedSize));
    out.push_back(kHostWin32);
    AppendLe32(out, block.crc);
    AppendLe32(out, member.dosTime);
    out.push_back(kUnpackVersion);
    out.push_back(block.method);
    AppendLe16(out, uint32_t(name.size()));
    AppendLe32(out, member.attributes);
    out.insert(out.end(), name.begin(), name.end());
    SealHeader(out, 0);
    return out;
}

// Writes one member: its header (patched once the data is through), then its
// data, packed and enciphered on the way as the options say.
class MemberWriter {
public:
    MemberWriter(const PackOptions& options, pack::StreamEncoder* encoder, ArchiveOutput& out)
        : options_(options), encoder_(encoder), out_(out) {}

    PackResult Write(const PackMember& member, const std::string& name, bool continuation) {
        FileBlock block;
        block.flags = kLongBlock | kDictionary1M;
        if (!options_.password.empty()) block.flags |= kFileEncrypted;
        if (continuation) block.flags |= kFileSolid;
        const uint64_t headerAt = out_.Size();
        if (!out_.Append(FileHeader(member, name, block))) return WriteFailed();
        const uint64_t dataAt = out_.Size();

        PackResult r = encoder_ ? Compressed(member, continuation, block) : Stored(member, nullptr, block);
        if (!r.ok()) return r;
        // Outside a solid stream a member that does not shrink is stored;
        // inside one every member must pass through the decoder's window.
        if (encoder_ && !options_.solid && packed_ >= block.unpackedSize) {
            if (!out_.Truncate(dataAt)) return WriteFailed();
            uint64_t expected = block.unpackedSize;
            if (r = Stored(member, &expected, block); !r.ok()) return r;
        }
        block.packedSize = out_.Size() - dataAt;
        if (!out_.Patch(headerAt, FileHeader(member, name, block))) return WriteFailed();
        return {};
    }

private:
    PackResult Compressed(const PackMember& member, bool continuation, FileBlock& block) {
        block.method = options_.method == PackMethod::Best ? kMethodBest : kMethodFast;
        Start();
        encoder_->BeginMember(continuation);
        PackResult r = ForEachPiece(member, [&](std::span<const uint8_t> piece) {
            Take(piece, block);
            encoder_->Feed(piece);
            return Emit(encoder_->TakePacked());
        });
        if (!r.ok()) return r;
        encoder_->FinishMember();
        if (!Emit(encoder_->TakePacked()) || !Finish()) return WriteFailed();
        return {};
    }

    PackResult Stored(const PackMember& member, const uint64_t* expected, FileBlock& block) {
        block.method = kMethodStored;
        Start();
        // A second reading (after a compression that did not pay) must give
        // the bytes the first one did.
        uint64_t count = 0;
        uint32_t crc = 0;
        PackResult r = ForEachPiece(member, [&](std::span<const uint8_t> piece) {
            if (!expected) {
                Take(piece, block);
            } else {
                count += piece.size();
                crc = Crc32(piece, crc);
            }
            return Emit(piece);
        });
        if (!r.ok()) return r;
        if (!Finish()) return WriteFailed();
        if (expected && (count != *expected || crc != block.crc)) return Fail(PackStatus::InputChanged, member.path);
        return {};
    }

    void Take(std::span<const uint8_t> piece, FileBlock& block) {
        block.crc = Crc32(piece, block.crc);
        block.unpackedSize += piece.size();
    }

    void Start() {
        packed_ = 0;
        cipher_.reset();
        if (!options_.password.empty()) cipher_ = std::make_unique<MemberCipher>(options_.password);
    }

    bool Emit(std::span<const uint8_t> bytes) {
        packed_ += bytes.size();
        if (out_.Size() + bytes.size() >= kMaxArchiveSize) {
            tooLarge_ = true;
            return false;
        }
        return cipher_ ? cipher_->Put(bytes, out_) : out_.Append(bytes);
    }

    bool Finish() { return !tooLarge_ && out_.Error() == 0 && (!cipher_ || cipher_->Finish(out_)); }

    PackResult WriteFailed() const {
        if (tooLarge_) return Fail(PackStatus::ArchiveTooLarge, {});
        return Fail(PackStatus::CannotWrite, {}, std::strerror(out_.Error() ? out_.Error() : EIO));
    }

    const PackOptions& options_;
    pack::StreamEncoder* encoder_;
    ArchiveOutput& out_;
    std::unique_ptr<MemberCipher> cipher_;
    uint64_t packed_ = 0;   // before the cipher's padding
    bool tooLarge_ = false;
};

}  // namespace

std::string PackResult::Message() const {
    switch (status) {
        case PackStatus::Ok: return "ok";
        case PackStatus::BadName:
            return "'" + subject + "': member names must be relative paths without empty, '.' or '..' components";
        case PackStatus::NameTooLong:
            return "'" + subject + "': member name longer than " + std::to_string(kMaxPathLength) + " bytes";
        case PackStatus::DuplicateName: return "'" + subject + "': another member has the same name (" + detail + ")";
        case PackStatus::MemberTooLarge: return "'" + subject + "': members must be smaller than 2 GiB";
        case PackStatus::ArchiveTooLarge: return "the archive would reach 2 GiB, which readers do not support";
        case PackStatus::BadPassword:
            return "the password must be 1 to " + std::to_string(kMaxPasswordLength) + " bytes without NUL";
        case PackStatus::CannotRead: return "cannot read '" + subject + "': " + detail;
        case PackStatus::InputChanged:
            return "'" + subject + "' changed while it was being packed; no archive was written";
        case PackStatus::CannotWrite: return "cannot write '" + subject + "': " + detail;
        case PackStatus::OutOfMemory: return "not enough memory to pack the archive; no archive was written";
    }
    return "unknown error";
}

PackResult StoredMemberName(const std::string& given, std::string& stored) {
    return Guarded([&]() -> PackResult {
        stored = given;
        for (char& c : stored)
            if (c == '/') c = '\\';
        if (stored.size() > kMaxPathLength) return Fail(PackStatus::NameTooLong, given);
        bool drive = stored.size() >= 2 && stored[1] == ':';
        if (stored.empty() || stored.front() == '\\' || drive || stored.find('\0') != std::string::npos)
            return Fail(PackStatus::BadName, given);
        size_t begin = 0;
        while (begin <= stored.size()) {
            size_t end = stored.find('\\', begin);
            if (end == std::string::npos) end = stored.size();
            std::string_view part(stored.data() + begin, end - begin);
            if (part.empty() || part == "." || part == "..") return Fail(PackStatus::BadName, given);
            begin = end + 1;
        }
        return {};
    });
}

namespace {

// Checks the options and members and works out the stored names.
PackResult CheckMembers(std::span<const PackMember> members, const PackOptions& options,
                        std::vector<std::string>& names) {
    if (options.password.size() > kMaxPasswordLength || options.password.find('\0') != std::string::npos)
        return Fail(PackStatus::BadPassword, {});
    for (const PackMember& member : members) {
        std::string stored;
        if (PackResult r = StoredMemberName(member.name, stored); !r.ok()) return r;
        for (const std::string& earlier : names)
            if (CompareMemberNames(stored.c_str(), earlier.c_str()) == 0)
                return Fail(PackStatus::DuplicateName, member.name, earlier);
        if (member.data.size() >= kMaxArchiveSize) return Fail(PackStatus::MemberTooLarge, member.name);
        names.push_back(std::move(stored));
    }
    return {};
}

PackResult WriteArchiveUnguarded(std::span<const PackMember> members, const PackOptions& options,
                                 ArchiveOutput& out) {
    std::vector<std::string> names;
    if (PackResult r = CheckMembers(members, options, names); !r.ok()) return r;

    std::vector<uint8_t> start;
    const auto& marker = options.alternativeMarker ? kAlternativeMarker : kStandardMarker;
    start.insert(start.end(), marker.begin(), marker.end());
    WriteMainHeader(start, options.solid);
    if (!out.Append(start)) return Fail(PackStatus::CannotWrite, {}, std::strerror(out.Error()));

    std::unique_ptr<pack::StreamEncoder> encoder;
    if (options.method != PackMethod::Store)
        encoder = std::make_unique<pack::StreamEncoder>(options.method == PackMethod::Best ? pack::kBestMethod
                                                                                           : pack::kFastMethod);
    MemberWriter writer(options, encoder.get(), out);
    for (size_t i = 0; i < members.size(); ++i) {
        if (PackResult r = writer.Write(members[i], names[i], options.solid && i > 0); !r.ok()) return r;
        if (out.Size() >= kMaxArchiveSize) return Fail(PackStatus::ArchiveTooLarge, {});
    }
    return {};
}

PackResult WriteArchive(std::span<const PackMember> members, const PackOptions& options, ArchiveOutput& out) {
    return Guarded([&] { return WriteArchiveUnguarded(members, options, out); });
}

}  // namespace

PackResult PackArchive(std::span<const PackMember> members, const PackOptions& options,
                       std::vector<uint8_t>& archiveBytes) {
    archiveBytes.clear();
    std::vector<uint8_t> bytes;
    ArchiveOutput out(bytes);
    if (PackResult r = WriteArchive(members, options, out); !r.ok()) return r;
    archiveBytes = std::move(bytes);
    return {};
}

PackResult PackArchiveToStream(std::FILE* file, std::span<const PackMember> members, const PackOptions& options) {
    ArchiveOutput out(file);
    PackResult r = WriteArchive(members, options, out);
    if (r.ok() && std::fflush(file) != 0) r = Fail(PackStatus::CannotWrite, {}, std::strerror(errno));
    return r;
}

PackResult PackArchiveToFile(const std::string& path, std::span<const PackMember> members,
                             const PackOptions& options) {
    return Guarded([&]() -> PackResult {
        TemporaryFile temporary;
        int error = 0;
        if (!temporary.Create(path, error)) return Fail(PackStatus::CannotWrite, path, std::strerror(error));
        // The stream gets a descriptor of its own, so that closing it leaves the
        // temporary file's open for the sync and the rename.
        int fd = ::dup(temporary.fd());
        File f(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
        if (!f) {
            if (fd >= 0) ::close(fd);
            return Fail(PackStatus::CannotWrite, path, std::strerror(errno));
        }
        PackResult r = PackArchiveToStream(f.get(), members, options);
        if (std::fclose(f.release()) != 0 && r.ok()) r = Fail(PackStatus::CannotWrite, {}, std::strerror(errno));
        if (r.ok() && !temporary.Commit(error)) r = Fail(PackStatus::CannotWrite, {}, std::strerror(error));
        if (!r.ok() && r.status == PackStatus::CannotWrite) r.subject = path;
        return r;   // a temporary file not committed goes with `temporary`
    });
}

uint32_t DosTime(int64_t unixTime) {
    std::time_t t = std::time_t(unixTime);
    std::tm local{};
    if (!localtime_r(&t, &local) || local.tm_year < 80) return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01
    if (local.tm_year > 207) local.tm_year = 207;
    return uint32_t(local.tm_year - 80) << 25 | uint32_t(local.tm_mon + 1) << 21 | uint32_t(local.tm_mday) << 16 |
           uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
}

PackResult PackMemberFromFile(const std::string& path, const std::string& name, PackMember& member) {
    return Guarded([&]() -> PackResult {
        InputFile f;
        if (PackResult r = f.Open(path); !r.ok()) return r;
        FileIdentity identity;
        if (!f.Identity(identity)) return Fail(PackStatus::CannotRead, path, std::strerror(errno));
        if (uint64_t(identity.size) >= kMaxArchiveSize) return Fail(PackStatus::MemberTooLarge, path);
        member.name = name;
        member.data.clear();
        member.path = path;
        member.source = identity;
        member.dosTime = DosTime(identity.mtimeSeconds);
        member.attributes = kAttributeArchive;
        return {};
    });
}

}  // namespace archive
