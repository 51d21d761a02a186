#include "log/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace logging {

namespace {

void WriteToStderr(const char* line) {
    // One write per line, so that the line stays whole even if another
    // writer shares standard error.
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

std::atomic<Sink> gSink{nullptr};
std::atomic<NoticeSink> gNoticeSink{nullptr};

}  // namespace

void SetSink(Sink sink) { gSink.store(sink); }

void Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) line[0] = '\0';
    Sink sink = gSink.load();
    (sink ? sink : WriteToStderr)(line);
}

void Log() { Log("%s", ""); }

void SetNoticeSink(NoticeSink sink) { gNoticeSink.store(sink); }

void Notice(NoticeKind kind, const char* text) {
    if (NoticeSink sink = gNoticeSink.load()) sink(kind, text ? text : "");
}

}  // namespace logging
