// Where `nbtool extract` puts a member's bytes. A regular file (or a name
// not taken yet) is written as a temporary file beside it (see
// archive/temporary_file.h) and renamed into place only once the member came
// out whole; an interruption removes it (see archive/interrupts.h). Anything else
// that exists (a device, a FIFO, a terminal) is opened and written in place,
// never replaced; "-" is standard output.
#pragma once

#include <sys/stat.h>

#include <string>

#include "archive/archive.h"
#include "archive/interrupts.h"

namespace nbtool {

// Writes all of `bytes` to `fd`, again after an interruption; false with
// `error` (an errno value) when the descriptor takes no more.
bool WriteAll(int fd, std::span<const uint8_t> bytes, int& error);

class OutputTarget : public archive::MemberSink {
public:
    OutputTarget() = default;
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    ~OutputTarget() override;

    bool Open(const std::string& path, std::string& error);
    bool Write(std::span<const uint8_t> bytes) override;
    // Makes the bytes final: the rename for a regular file.
    bool Commit(std::string& error);
    // Takes back what can be taken back: the temporary file of a regular one.
    void Discard();

    bool IsStandardOutput() const { return path_ == "-"; }
    // True when written bytes cannot be taken back.
    bool WritesInPlace() const { return !temporary_.IsOpen(); }
    // The file the bytes go to, as fstat() gives it.
    bool Stat(struct stat& info) const { return fd_ >= 0 && ::fstat(fd_, &info) == 0; }
    int writeError() const { return writeError_; }

private:
    std::string path_;
    archive::GuardedTemporaryFile temporary_;
    int fd_ = -1;
    bool ownsFd_ = false;   // a device or FIFO opened in place
    int writeError_ = 0;
};

}  // namespace nbtool
