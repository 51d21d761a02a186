/*
 * Hands log lines, notices and stage marks to the installed sinks, each held in an atomic pointer
 * so that it can be swapped while another thread calls in. Log formats into a stack buffer and
 * falls back to standard error when no sink is set; Notice and MarkStage then do nothing.
 */
#include "log/log.h"
#include "log/stage.h"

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
std::atomic<StageSink> gStageSink{nullptr};

}  // namespace

void SetSink(Sink sink) { gSink.store(sink); }

void Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 1023 characters plus the terminator.
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A formatting error leaves the buffer unreliable, so an empty line goes out instead.
    if (n < 0) line[0] = '\0';
    // Read once: a SetSink(nullptr) between test and call cannot make this call null.
    Sink sink = gSink.load();
    (sink ? sink : WriteToStderr)(line);
}

void Log() { Log("%s", ""); }

void SetNoticeSink(NoticeSink sink) { gNoticeSink.store(sink); }

void Notice(NoticeKind kind, const char* text) {
    if (NoticeSink sink = gNoticeSink.load()) sink(kind, text ? text : "");
}

const char* StageName(Stage stage) {
    switch (stage) {
    case Stage::ArchiveWalk: return "archive_walk";
    case Stage::Decode: return "decode";
    case Stage::Decipher: return "decipher";
    case Stage::ModuleLoad: return "module_load";
    case Stage::HeapCount: return "heap_count";
    case Stage::PictureDecode: return "picture_decode";
    case Stage::TextureUpload: return "texture_upload";
    case Stage::FontLoad: return "font_load";
    case Stage::Count: break;
    }
    return "?";
}

void SetStageSink(StageSink sink) { gStageSink.store(sink); }

void MarkStage(Stage stage, bool begins) {
    if (StageSink sink = gStageSink.load(std::memory_order_relaxed)) sink(stage, begins);
}

}  // namespace logging
