#include "archive/interrupts.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace archive {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one piece of state outside any object: a signal handler can reach
// nothing else. It holds the temporary file to remove, as the folder's
// descriptor and a name in a fixed buffer (a temporary name always fits in
// NAME_MAX), so that the handler needs nothing but unlinkat() and _exit(),
// both safe in a signal handler. It changes only while the signals are held
// back (InterruptsHeld), so the handler never sees it half written.
struct PendingRemoval {
    volatile sig_atomic_t armed = 0;
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};
constinit PendingRemoval gPending;

extern "C" void OnInterrupt(int signal) {
    if (gPending.armed) ::unlinkat(gPending.folder, gPending.name, 0);
    ::_exit(128 + signal);
}

void Arm(int folder, const std::string& name) {
    if (name.size() >= sizeof gPending.name) return;   // never: temporary names fit in NAME_MAX
    gPending.folder = folder;
    std::memcpy(gPending.name, name.c_str(), name.size() + 1);
    gPending.armed = 1;
}

void Disarm() { gPending.armed = 0; }

}  // namespace

void CatchInterrupts() {
    for (int signal : kSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        for (int other : kSignals) sigaddset(&action.sa_mask, other);   // one handler at a time
        ::sigaction(signal, &action, nullptr);
    }
}

InterruptsHeld::InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kSignals) sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

InterruptsHeld::~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

bool GuardedTemporaryFile::Create(const std::string& targetPath, int& error) {
    InterruptsHeld held;
    if (!file_.Create(targetPath, error)) return false;
    Arm(file_.folder(), file_.name());
    return true;
}

bool GuardedTemporaryFile::CreateIn(int folder, std::string_view targetName, int& error) {
    InterruptsHeld held;
    if (!file_.CreateIn(folder, targetName, error)) return false;
    Arm(file_.folder(), file_.name());
    return true;
}

bool GuardedTemporaryFile::CreateInBorrowed(int folder, std::string_view targetName, unsigned mode, int& error,
                                            const TemporaryFile::NameSource& names) {
    InterruptsHeld held;
    if (!file_.CreateInBorrowed(folder, targetName, mode, error, names)) return false;
    Arm(file_.folder(), file_.name());
    return true;
}

// The unsynced commits, made once per member of a many-member extract, let
// the signals through: the record keeps naming the temporary file until the
// rename is done, and a handler that runs after the rename removes a name
// that is no longer there, which does nothing. (Creating needs them held:
// between the file's creation and its record a signal would leave it
// behind.) Holding and releasing them costs two system calls per member.
bool GuardedTemporaryFile::CommitUnsyncedKeepingTarget(int& error) {
    bool ok = file_.CommitUnsyncedKeepingTarget(error);
    Disarm();
    return ok;
}

bool GuardedTemporaryFile::CommitUnsynced(int& error) {
    bool ok = file_.CommitUnsynced(error);
    Disarm();
    return ok;
}

bool GuardedTemporaryFile::Commit(int& error) {
    // The slow part, the flush to the disk, runs while a signal still ends
    // the program; only the rename waits.
    if (!file_.Sync(error)) {
        Discard();
        return false;
    }
    InterruptsHeld held;
    bool ok = file_.Commit(error);
    Disarm();
    return ok;
}

void GuardedTemporaryFile::Discard() {
    InterruptsHeld held;
    file_.Discard();
    Disarm();
}

}  // namespace archive
