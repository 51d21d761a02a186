/*
 * Holds the current log sink in one atomic pointer, null standing for stderr.
 */
#include "sound/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace sound {
namespace {

void LogToStderr(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

std::atomic<LogSink> gSink{nullptr};

}  // namespace

void SetLogSink(LogSink sink) { gSink.store(sink); }

LogSink CurrentLogSink() {
    // Loaded once, so a concurrent SetLogSink cannot turn the tested pointer null.
    LogSink sink = gSink.load();
    return sink ? sink : LogToStderr;
}

}  // namespace sound
