#include "archive/temporary_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <array>
#include <cerrno>
#include <chrono>

namespace archive {
namespace {

// Enough tries that only a folder filled on purpose runs out of names.
constexpr int kMaxTries = 100;

std::string RandomLetters() {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<uint8_t, kTemporaryRandomLetters> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
        // No random source: the clock and the process tell calls apart well
        // enough, since O_EXCL keeps a guessed name harmless.
        uint64_t seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        (uint64_t(::getpid()) << 32);
        for (auto& b : bytes) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            b = uint8_t(seed >> 56);
        }
    }
    std::string letters;
    for (uint8_t b : bytes) letters += kLetters[b % kLetters.size()];
    return letters;
}

}  // namespace

std::string TemporaryName(std::string_view targetName, std::string_view random) {
    const size_t room = NAME_MAX - kTemporaryMark.size() - random.size();
    std::string name(targetName.substr(0, room));
    name += kTemporaryMark;
    name += random;
    return name;
}

bool TemporaryFile::Create(const std::string& targetPath, int& error, const NameSource& names) {
    Discard();
    size_t slash = targetPath.find_last_of('/');
    std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : targetPath.substr(0, slash);
    target_ = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    if (target_.empty() || target_ == "." || target_ == "..") {
        error = EISDIR;
        return false;
    }
    folder_ = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        error = errno;
        return false;
    }
    return CreateInFolder(error, names);
}

bool TemporaryFile::CreateIn(int folder, std::string_view targetName, int& error, const NameSource& names) {
    Discard();
    target_ = std::string(targetName);
    if (target_.empty() || target_ == "." || target_ == ".." || target_.find('/') != std::string::npos) {
        error = EINVAL;
        return false;
    }
    folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (folder_ < 0) {
        error = errno;
        return false;
    }
    return CreateInFolder(error, names);
}

bool TemporaryFile::CreateInBorrowed(int folder, std::string_view targetName, unsigned mode, int& error,
                                     const NameSource& names) {
    Discard();
    target_ = std::string(targetName);
    if (folder < 0 || target_.empty() || target_ == "." || target_ == ".." ||
        target_.find('/') != std::string::npos) {
        error = EINVAL;
        return false;
    }
    folder_ = folder;
    ownsFolder_ = false;
    mode_ = mode;
    return CreateInFolder(error, names);
}

bool TemporaryFile::CreateInFolder(int& error, const NameSource& names) {
    for (int attempt = 0; attempt < kMaxTries; ++attempt) {
        std::string candidate = names ? names(target_) : TemporaryName(target_, RandomLetters());
        fd_ = ::openat(folder_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode_));
        if (fd_ >= 0) {
            name_ = std::move(candidate);
            return true;
        }
        // A name taken (by a file or a link, which O_EXCL never follows): the next one.
        if (errno != EEXIST && errno != ELOOP) break;
    }
    error = errno;
    Close();
    return false;
}

bool TemporaryFile::Sync(int& error) {
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    if (::fsync(fd_) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool TemporaryFile::Commit(int& error) {
    if (!Sync(error)) {
        Discard();
        return false;
    }
    if (!Rename(error)) return false;
    ::fsync(folder_);   // the rename itself on the disk; some file systems cannot, which changes nothing
    Close();
    return true;
}

bool TemporaryFile::CommitUnsynced(int& error) {
    if (!Rename(error)) return false;
    Close();
    return true;
}

bool TemporaryFile::CommitUnsyncedKeepingTarget(int& error) {
    if (!Rename(error, true)) return false;
    Close();
    return true;
}

namespace {

// The rename that fails with EEXIST when the target exists. A file system
// without RENAME_NOREPLACE (or a kernel without renameat2) gets a check
// just before a plain rename instead.
int RenameKeepingTarget(int folder, const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    struct stat existing {};
    if (::fstatat(folder, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(folder, from, folder, to);
}

}  // namespace

// Closes the file and renames it over the target (or, keeping the target,
// only where there is none); on failure the temporary file is removed.
bool TemporaryFile::Rename(int& error, bool keepTarget) {
    bool ok = fd_ >= 0;
    if (!ok) error = EBADF;
    if (ok && ::close(fd_) != 0) {
        error = errno;
        ok = false;
    }
    fd_ = -1;
    if (ok && (keepTarget ? RenameKeepingTarget(folder_, name_.c_str(), target_.c_str())
                          : ::renameat(folder_, name_.c_str(), folder_, target_.c_str())) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        Discard();
        return false;
    }
    name_.clear();
    return true;
}

void TemporaryFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!name_.empty() && folder_ >= 0) ::unlinkat(folder_, name_.c_str(), 0);
    name_.clear();
    Close();
}

void TemporaryFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (folder_ >= 0 && ownsFolder_) ::close(folder_);
    folder_ = -1;
    ownsFolder_ = true;
    mode_ = 0666;
}

}  // namespace archive
