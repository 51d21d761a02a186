#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace nbtool {

int FinishStandardOutput(const char* program, int code) {
    // fflush() reports what the buffer could not write; ferror() an earlier
    // failure the buffer already met; fclose() what the file system reports
    // only when the file is closed.
    errno = 0;
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    int error = errno;
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (!failed) return code;
    std::fprintf(stderr, "%s: cannot write the report to standard output: %s\n", program,
                 error != 0 ? std::strerror(error) : "write error");
    return code == 0 ? 1 : code;
}

}  // namespace nbtool
