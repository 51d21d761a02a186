// Where `nbtool extract` puts a member's bytes. A regular file (or a name
// not taken yet) is written as a temporary file beside it and renamed into
// place only once the member came out whole. Anything else that exists (a
// device, a FIFO, a terminal) is opened and written in place, never replaced;
// "-" is standard output.
#pragma once

#include <string>

#include "archive/archive.h"

namespace nbtool {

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
    bool WritesInPlace() const { return temporary_.empty(); }
    int writeError() const { return writeError_; }

private:
    std::string path_;
    std::string temporary_;   // empty when writing in place
    int fd_ = -1;
    bool ownsFd_ = false;
    int writeError_ = 0;
};

}  // namespace nbtool
