#include "app/log.h"

#include <cstdarg>
#include <cstdio>

namespace app {

void Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) line[0] = '\0';
    // One write per line, so that the line stays whole even if another
    // writer shares standard error.
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

void Log() { Log("%s", ""); }

}  // namespace app
