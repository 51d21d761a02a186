// Ending on SIGINT, SIGTERM or SIGHUP without leaving a half-written file:
// the temporary file a command is writing is removed before the program
// exits with 128 plus the signal's number (130, 143, 129), as shells report
// a program ended by that signal.
#pragma once

#include <csignal>
#include <string>

#include "archive/temporary_file.h"

namespace archive {

// Installs the handler, once, at the start of the program. A signal ignored
// when the program started (as nohup ignores SIGHUP) stays ignored.
void CatchInterrupts();

// Holds SIGINT, SIGTERM and SIGHUP back while it lives; one that comes
// meanwhile is handled when it goes. It keeps the handler's record and the
// file system in step: a file is never created or renamed without being
// recorded.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

// A temporary file (see archive/temporary_file.h) that the signal handler
// removes if the program is interrupted while it exists. One at a time.
class GuardedTemporaryFile {
public:
    GuardedTemporaryFile() = default;
    GuardedTemporaryFile(const GuardedTemporaryFile&) = delete;
    GuardedTemporaryFile& operator=(const GuardedTemporaryFile&) = delete;
    ~GuardedTemporaryFile() { Discard(); }

    bool Create(const std::string& targetPath, int& error);
    bool CreateIn(int folder, std::string_view targetName, int& error);
    bool Commit(int& error);
    bool CreateInBorrowed(int folder, std::string_view targetName, unsigned mode, int& error,
                          const TemporaryFile::NameSource& names = {});
    bool CommitUnsynced(int& error);
    bool CommitUnsyncedKeepingTarget(int& error);
    void Discard();
    bool IsOpen() const { return file_.IsOpen(); }
    int fd() const { return file_.fd(); }

private:
    archive::TemporaryFile file_;
};

}  // namespace archive
