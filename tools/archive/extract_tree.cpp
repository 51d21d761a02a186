#include "extract_tree.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>

#include "archive/archive.h"
#include "archive/interrupts.h"
#include "archive_member.h"
#include "output_target.h"
#include "printable.h"

namespace nbtool {
namespace {

// The host field of a file block written on a Unix system: only then do the
// attributes hold a file mode.
constexpr uint8_t kHostUnix = 3;

// A descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

// Opens (making it first when needed) the folder `name` inside `parent`,
// refusing a symbolic link or anything else that is not a real folder there.
Fd OpenSubfolder(int parent, const std::string& name, int& error) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        error = errno;
        return Fd();
    }
    Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) error = errno == ELOOP ? ENOTDIR : errno;   // a link planted on the way
    return fd;
}

// The DOS date and time of a file block (local time, two-second steps) as
// seconds since the epoch; nothing for a value no clock shows. The members
// of an archive mostly share a few minutes, and mktime() looks at the time
// zone file again at every call, so each minute is worked out once: a
// clock change falls on a whole minute, so within one the seconds add on.
class DosClock {
public:
    std::optional<time_t> Seconds(uint32_t dos) {
        const int seconds = int(dos & 31) * 2;
        if (seconds > 59) return std::nullopt;
        const uint32_t minute = dos >> 5;
        if (!known_ || minute != minute_) {
            minute_ = minute;
            known_ = true;
            minuteStart_ = MinuteStart(minute);
        }
        if (!minuteStart_) return std::nullopt;
        return *minuteStart_ + seconds;
    }

private:
    static std::optional<time_t> MinuteStart(uint32_t minute) {
        std::tm t{};
        t.tm_min = int(minute & 63);
        t.tm_hour = int(minute >> 6) & 31;
        t.tm_mday = int(minute >> 11) & 31;
        t.tm_mon = int((minute >> 16) & 15) - 1;
        t.tm_year = int(minute >> 20) + 80;
        if (t.tm_min > 59 || t.tm_hour > 23 || t.tm_mday < 1 || t.tm_mon < 0 || t.tm_mon > 11) return std::nullopt;
        t.tm_isdst = -1;
        const time_t seconds = std::mktime(&t);
        if (seconds == time_t(-1)) return std::nullopt;
        return seconds;
    }

    bool known_ = false;
    uint32_t minute_ = 0;
    std::optional<time_t> minuteStart_;
};

// The temporary files' random letters, drawn from the system a few thousand
// bytes at a time instead of once per member. Where the system gives none,
// Source() is empty and the temporary file draws its own as ever.
class TemporaryNames {
public:
    archive::TemporaryFile::NameSource Source() {
        if (!Refill()) return {};
        return [this](std::string_view target) {
            if (used_ + archive::kTemporaryRandomLetters > pool_.size()) Refill();
            static constexpr std::string_view kLetters =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
            std::string letters;
            for (size_t i = 0; i < archive::kTemporaryRandomLetters; ++i)
                letters += kLetters[pool_[used_++ % pool_.size()] % kLetters.size()];
            return archive::TemporaryName(target, letters);
        };
    }

private:
    // True when the pool has letters left or could be filled again.
    bool Refill() {
        if (used_ + archive::kTemporaryRandomLetters <= pool_.size()) return true;
        if (::getrandom(pool_.data(), pool_.size(), 0) != ssize_t(pool_.size())) return false;
        used_ = 0;
        return true;
    }

    std::array<uint8_t, 4096> pool_{};
    size_t used_ = pool_.size();
};

// A member's bytes into its temporary file.
class FileSink : public archive::MemberSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    bool Write(std::span<const uint8_t> bytes) override { return WriteAll(fd_, bytes, error); }
    int error = 0;

private:
    int fd_;
};

class TreeVisitor : public archive::MemberVisitor {
public:
    TreeVisitor(const TreeOptions& options, int root, const struct stat& archiveInfo, int64_t archiveEnd)
        : options_(options),
          root_(root),
          archiveInfo_(archiveInfo),
          archiveEnd_(archiveEnd),
          found_(options.members.size(), false) {}

    archive::MemberSink* Begin(const archive::BlockInfo& member) override {
        if (!Wanted(member)) return nullptr;
        const std::string shown = Printable(member.name);
        if (!seen_.insert(member.name).second) {
            std::printf("skipped '%s': an earlier member has the same name\n", shown.c_str());
            return nullptr;
        }

        std::vector<std::string> parts;
        if (std::string why = RefusedName(member.name, parts); !why.empty())
            return Fail(shown, "refused: " + why);
        const bool directory = IsDirectory(member);
        const int folder = Folder(parts, directory ? parts.size() : parts.size() - 1, shown);
        if (folder < 0) return nullptr;
        if (directory) {
            ++whole;
            return nullptr;
        }
        const std::string& leaf = parts.back();
        // Without --overwrite the rename itself keeps whatever is at the name
        // (see Finish); with it, only a folder or the archive is kept, which
        // needs a look first.
        if (options_.overwrite) {
            struct stat existing {};
            if (::fstatat(folder, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
                if (std::string why = WhyKept(existing); !why.empty()) return Fail(shown, why);
        }
        // From a Unix archiver the header's permission bits, made less the
        // umask by the kernel as the file is created; set-user, set-group and
        // sticky bits are never given, whatever the header says.
        const unsigned mode = member.hostOs == kHostUnix ? unsigned(mode_t(member.attributes & 0777)) : 0666u;
        int error = 0;
        if (!temporary_.CreateInBorrowed(folder, leaf, mode, error, names_.Source()))
            return Fail(shown, std::string("not written: no temporary file can be made: ") + std::strerror(error));
        sink_.emplace(temporary_.fd());
        checked_.emplace(&*sink_);
        leafFolder_ = folder;
        leaf_ = leaf;
        return &*checked_;
    }

    void End(const archive::BlockInfo& member, const archive::StreamResult& result) override {
        const std::string shown = Printable(member.name);
        const int error = sink_ && sink_->error != 0 ? sink_->error : errno;
        Outcome outcome = Judge(member, result, error, *checked_, options_.password != nullptr, archiveEnd_);
        if (outcome.ok) outcome = Finish(member);
        if (!outcome.ok) {
            temporary_.Discard();
            Fail(shown, outcome.problem);
        } else {
            ++whole;
            std::printf("extracted '%s' (%u bytes, CRC-32 %08x ok)\n", shown.c_str(), member.unpackedSize,
                        member.fileCrc);
            written_ = true;
        }
        checked_.reset();
        sink_.reset();
    }

    // The members asked for that the walk never met.
    int ReportMissing() {
        int missing = 0;
        for (size_t i = 0; i < found_.size(); ++i)
            if (!found_[i]) {
                ++missing;
                std::fprintf(stderr, "nbtool: '%s' has no member '%s'\n", Printable(options_.archivePath).c_str(),
                             Printable(options_.members[i]).c_str());
            }
        return missing;
    }

    int whole = 0, failed = 0;
    bool written() const { return written_; }

private:
    bool Wanted(const archive::BlockInfo& member) {
        if (options_.members.empty()) return true;
        bool wanted = false;
        for (size_t i = 0; i < options_.members.size(); ++i)
            if (archive::CompareMemberNames(options_.members[i].c_str(), member.name.c_str()) == 0) {
                wanted = true;
                found_[i] = true;
            }
        return wanted;
    }

    archive::MemberSink* Fail(const std::string& shown, const std::string& why) {
        ++failed;
        std::fprintf(stderr, "nbtool: member '%s' %s\n", shown.c_str(), Printable(why).c_str());
        return nullptr;
    }

    // The folder of the first `depth` parts under the output folder, each
    // made when missing and opened without following a link; -1 when one
    // cannot be used. The last folder opened stays open for the members
    // after it, which mostly lie in the same one. It is the folder opened
    // then, even should its path be swapped for a link meanwhile.
    int Folder(const std::vector<std::string>& parts, size_t depth, const std::string& shown) {
        if (depth == 0) return root_;
        written_ = true;
        if (openPath_.size() == depth && std::equal(openPath_.begin(), openPath_.end(), parts.begin()))
            return open_.get();
        open_ = Fd();
        openPath_.clear();
        Fd folder;
        for (size_t i = 0; i < depth; ++i) {
            int error = 0;
            folder = OpenSubfolder(i == 0 ? root_ : folder.get(), parts[i], error);
            if (!folder.valid()) {
                Fail(shown, "not written: its folder '" + parts[i] + "' cannot be used: " + std::strerror(error));
                return -1;
            }
        }
        open_ = std::move(folder);
        openPath_.assign(parts.begin(), parts.begin() + std::ptrdiff_t(depth));
        return open_.get();
    }

    // Why an existing `existing` at a member's name is never replaced, or
    // empty when --overwrite may replace it.
    std::string WhyKept(const struct stat& existing) const {
        if (S_ISDIR(existing.st_mode)) return "not written: a folder has its name";
        if (existing.st_dev == archiveInfo_.st_dev && existing.st_ino == archiveInfo_.st_ino)
            return "not written: it is the archive being read";
        if (!options_.overwrite) return "kept: the file exists (--overwrite replaces it)";
        return {};
    }

    // The header's time on the temporary file, then the rename into place:
    // over what is there with --overwrite, and otherwise only where nothing
    // is, so that a file made at the name meanwhile is kept as well.
    Outcome Finish(const archive::BlockInfo& member) {
        if (std::optional<time_t> when = clock_.Seconds(member.fileTime)) {
            const struct timespec times[2] = {{*when, 0}, {*when, 0}};
            if (::futimens(temporary_.fd(), times) != 0) return {false, std::string("not written: ") + std::strerror(errno)};
        }
        int error = 0;
        if (options_.overwrite ? temporary_.CommitUnsynced(error) : temporary_.CommitUnsyncedKeepingTarget(error))
            return {true, {}};
        struct stat existing {};
        if (error == EEXIST && ::fstatat(leafFolder_, leaf_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
            return {false, WhyKept(existing)};
        return {false, std::string("not written: ") + std::strerror(error)};
    }

    const TreeOptions& options_;
    int root_;
    struct stat archiveInfo_;
    int64_t archiveEnd_;   // where a cut archive ends, or -1
    std::vector<bool> found_;
    // Names met so far, ordered as the reader compares them: a set, so that
    // an archive of many thousand members costs no square of their count.
    struct NameLess {
        bool operator()(const std::string& a, const std::string& b) const {
            return archive::CompareMemberNames(a.c_str(), b.c_str()) < 0;
        }
    };
    std::set<std::string, NameLess> seen_;
    // The folder last opened under the output folder, and its parts. Kept
    // before the temporary file, which borrows it, so that it goes after.
    Fd open_;
    std::vector<std::string> openPath_;
    TemporaryNames names_;
    DosClock clock_;
    archive::GuardedTemporaryFile temporary_;
    int leafFolder_ = -1;   // the current member's folder and name
    std::string leaf_;
    std::optional<FileSink> sink_;
    std::optional<CheckingSink> checked_;
    bool written_ = false;
};

}  // namespace

std::string RefusedName(const std::string& name, std::vector<std::string>& parts) {
    parts.clear();
    if (name.empty()) return "it has no name";
    if (name[0] == '/' || name[0] == '\\') return "an absolute path would leave the output folder";
    std::string part;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') {
            part += name[i];
            continue;
        }
        if (part == "..") return "a '..' in its path would leave the output folder";
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    }
    // C:, C:\x or C:x: a drive letter, outside the folder on the systems that have them.
    if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))
        return "a drive letter would leave the output folder";
    if (parts.empty()) return "it has no name";
    return {};
}

int ExtractTree(const TreeOptions& options) {
    const std::string shownPath = Printable(options.archivePath);
    archive::Listing listing = archive::ListArchive(options.archivePath.c_str());
    const int listError = errno;
    if (auto problem = ArchiveProblem(listing.status, options.archivePath, listError)) {
        std::fprintf(stderr, "nbtool: %s\n", Printable(*problem).c_str());
        return 1;
    }
    struct stat archiveInfo {};
    if (::stat(options.archivePath.c_str(), &archiveInfo) != 0) {
        std::fprintf(stderr, "nbtool: cannot read '%s': %s\n", shownPath.c_str(), std::strerror(errno));
        return 1;
    }
    // The output folder is the user's own choice: made when missing, and
    // followed when it is a link.
    if (::mkdir(options.folder.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "nbtool: cannot make the folder '%s': %s\n", Printable(options.folder).c_str(),
                     std::strerror(errno));
        return 1;
    }
    Fd root(::open(options.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        std::fprintf(stderr, "nbtool: cannot use the folder '%s': %s\n", Printable(options.folder).c_str(),
                     std::strerror(errno));
        return 1;
    }

    TreeVisitor visitor(options, root.get(), archiveInfo, listing.truncated ? listing.fileSize : -1);
    const archive::ListStatus status = archive::StreamEveryMember(options.archivePath, options.password, visitor);
    const int walkError = errno;
    int bad = visitor.failed + visitor.ReportMissing();
    if (auto problem = ArchiveProblem(status, options.archivePath, walkError)) {
        std::fprintf(stderr, "nbtool: %s\n", Printable(*problem).c_str());
        ++bad;
    }
    if (listing.status == archive::ListStatus::Damaged) {
        std::fprintf(stderr, "nbtool: %s\n", Printable(DamageText(listing, options.archivePath)).c_str());
        ++bad;
    } else if (status == archive::ListStatus::Damaged) {
        std::fprintf(stderr, "nbtool: '%s' is damaged after the members above\n", shownPath.c_str());
        ++bad;
    }
    // One sync for every file and folder written, instead of one per file.
    if (visitor.written() && ::syncfs(root.get()) != 0) {
        std::fprintf(stderr, "nbtool: the files written could not be synced to the disk: %s\n", std::strerror(errno));
        ++bad;
    }
    std::printf("%s: %d extracted whole, %d not\n", shownPath.c_str(), visitor.whole, bad);
    return bad == 0 ? 0 : 1;
}

}  // namespace nbtool
