// The program's one log sink: printf-style messages, one line each. Every
// subsystem logs through it; by default the lines go to standard error, and
// a test or tool may install a sink of its own. Never called from the audio
// callback, and never given the archive password.
#pragma once

namespace logging {

// Receives each finished line, without its line feed.
using Sink = void (*)(const char* line);

// nullptr restores the default sink (standard error).
void SetSink(Sink sink);

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Log(const char* format, ...);

// An entry without text: opens the log at start-up and closes it at the end.
void Log();

// A notice: what someone watching the show should be told about the disk's
// own files, beside the log line that says it. A page shows it on top of the
// show; a desktop has the log and standard error, and no notice sink.
enum class NoticeKind {
    ArchiveUnreadable,   // the text: what is wrong with the archive as a whole
    MemberUnreadable,    // the text: the name of the member that could not be read or was refused
};
using NoticeSink = void (*)(NoticeKind kind, const char* text);

// nullptr (the default): notices go nowhere.
void SetNoticeSink(NoticeSink sink);
void Notice(NoticeKind kind, const char* text);

}  // namespace logging
