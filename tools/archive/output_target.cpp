/*
 * Sends bytes to standard output, to an existing device or FIFO, or to a temporary file that takes
 * its final name on commit. Open picks the way and sets fd_, Write can then be called repeatedly,
 * and Commit or Discard ends the target. ownsFd_ marks only a descriptor opened in place, so
 * standard output is not closed here and a regular file's descriptor is left to temporary_.
 */
#include "output_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nbtool {

OutputTarget::~OutputTarget() { Discard(); }

bool OutputTarget::Open(const std::string& path, std::string& error) {
    path_ = path;
    if (path == "-") {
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
    int failure = 0;
    if (!temporary_.Create(path, failure)) {
        error = "cannot write '" + path + "': no temporary file can be made beside it: " + std::strerror(failure);
        return false;
    }
    fd_ = temporary_.fd();
    return true;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes, int& error) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so EIO stands in for it; taking it as progress would
        // loop forever.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        bytes = bytes.subspan(size_t(n));
    }
    return true;
}

bool OutputTarget::Write(std::span<const uint8_t> bytes) { return WriteAll(fd_, bytes, writeError_); }

bool OutputTarget::Commit(std::string& error) {
    bool ok = true;
    // Standard output matches neither branch and commits as a success. ownsFd_ is cleared even
    // when close fails, so that Discard does not close the descriptor again.
    if (ownsFd_) {
        ok = ::close(fd_) == 0;
        if (!ok) writeError_ = errno;
        ownsFd_ = false;
    } else if (temporary_.IsOpen()) {
        ok = temporary_.Commit(writeError_);
    }
    fd_ = -1;
    if (!ok) {
        error = "cannot write '" + path_ + "': " + std::strerror(writeError_);
        Discard();
    }
    return ok;
}

void OutputTarget::Discard() {
    if (ownsFd_) ::close(fd_);
    ownsFd_ = false;
    fd_ = -1;
    temporary_.Discard();
}

}  // namespace nbtool
