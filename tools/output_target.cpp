/*
 * Carries bytes to standard output, an existing special file or a temporary file that replaces the
 * target at the end. Open picks the route and records it in ownsFd_ and temporary_, which Commit
 * and Discard read to know what to close, rename or remove. Commit does not look at earlier Write
 * failures, so after one the caller must Discard instead.
 */
#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nbtool {

OutputTarget::~OutputTarget() { Discard(); }

bool OutputTarget::Open(const std::string& path, std::string& error) {
    path_ = path;
    if (path == "-") {
        // ownsFd_ stays false, so neither Commit nor Discard closes standard output.
        fd_ = STDOUT_FILENO;
        return true;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) {
            error = "cannot write '" + path + "': it is a directory";
            return false;
        }
        // A device, FIFO or socket: the node stays what it is.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot open '" + path + "': " + std::strerror(errno);
            return false;
        }
        ownsFd_ = true;
        return true;
    }
    // Being in the same directory keeps the rename within one file system.
    temporary_ = path + ".nbtool-partial";
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot create '" + path + "': " + std::strerror(errno);
        temporary_.clear();
        return false;
    }
    ownsFd_ = true;
    return true;
}

bool OutputTarget::Write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so EIO stands in for it.
            writeError_ = n < 0 ? errno : EIO;
            return false;
        }
        bytes = bytes.subspan(size_t(n));
    }
    return true;
}

bool OutputTarget::Commit(std::string& error) {
    bool ok = true;
    if (ownsFd_) {
        ok = ::close(fd_) == 0;
        if (!ok) writeError_ = errno;
        // Cleared even when close fails, so that Discard cannot close the descriptor again.
        ownsFd_ = false;
        fd_ = -1;
    }
    if (ok && !temporary_.empty()) {
        ok = std::rename(temporary_.c_str(), path_.c_str()) == 0;
        if (!ok) writeError_ = errno;
        if (ok) temporary_.clear();
    }
    if (!ok) {
        error = "cannot write '" + path_ + "': " + std::strerror(writeError_);
        // After a failed close or rename temporary_ is still set, so this removes the partial
        // file.
        Discard();
    }
    return ok;
}

void OutputTarget::Discard() {
    if (ownsFd_) ::close(fd_);
    ownsFd_ = false;
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace nbtool
