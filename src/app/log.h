// The log sink: printf-style messages, one per line, to standard error.
// Callers must never pass the archive password to it.
#pragma once

namespace app {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Log(const char* format, ...);

// An entry without text: opens the log at start-up and closes it at the end.
void Log();

}  // namespace app
