// Where the sound code's log lines go. The application installs its own sink
// (printf-style, one line per call); until it does, lines go to stderr.
// Never called from the audio callback.
#pragma once

namespace sound {

using LogSink = void (*)(const char* format, ...);

// nullptr restores the default sink (one line to stderr).
void SetLogSink(LogSink sink);
LogSink CurrentLogSink();

template <class... Args>
void Log(const char* format, Args... args) {
    CurrentLogSink()(format, args...);
}

}  // namespace sound
