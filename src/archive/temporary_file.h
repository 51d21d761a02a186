// A file written beside the one it is to replace, and renamed over it only
// once it is complete: whoever reads the target sees the old bytes or the new
// ones, never a half-written file.
//
// The temporary file gets a name nobody else has: the target's name, then
// kTemporaryMark and random letters. It is created with O_EXCL|O_NOFOLLOW,
// so a file or a symbolic link planted at that name (by another user of a
// shared folder, say) is never opened, let alone written through; the next
// name is tried instead. Everything happens relative to the target folder's
// descriptor, taken once, so renaming the folder's path meanwhile changes
// nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace archive {

inline constexpr std::string_view kTemporaryMark = ".partial-";
inline constexpr size_t kTemporaryRandomLetters = 8;

// The name of a temporary file for `targetName` (a name within a folder):
// the target's name, cut where needed so that the whole fits in a file name,
// then kTemporaryMark and `random`.
std::string TemporaryName(std::string_view targetName, std::string_view random);

class TemporaryFile {
public:
    // The candidate names, one per call, for the target's name in its folder.
    // Tests give their own; the default draws random letters.
    using NameSource = std::function<std::string(std::string_view targetName)>;

    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { Discard(); }

    // Creates the file, empty and open for writing, in the folder of
    // `targetPath`. Its mode is set as the kernel sets any new file's (0666
    // less the umask). False with `error` (an errno value) when no name
    // could be had.
    bool Create(const std::string& targetPath, int& error, const NameSource& names = {});
    // The same for the name `targetName` in the open folder `folder`, which
    // the caller keeps (the file holds a descriptor of its own to it).
    bool CreateIn(int folder, std::string_view targetName, int& error, const NameSource& names = {});

    // The same again, for a caller that writes many files into folders it
    // holds open itself: the file keeps no descriptor of its own to `folder`,
    // which must stay open until the file is committed or discarded, and it
    // is made with `mode` (less the umask, as the kernel makes any new file)
    // instead of 0666, so that no chmod needs to follow.
    bool CreateInBorrowed(int folder, std::string_view targetName, unsigned mode, int& error,
                          const NameSource& names = {});

    // Flushes the file's bytes to the disk (fsync).
    bool Sync(int& error);
    // Syncs, renames the file over the target and syncs the folder; the file
    // is closed afterwards either way. False with `error`; the temporary
    // file is then removed.
    bool Commit(int& error);
    // Renames the file over the target without syncing anything, for a
    // caller that writes many files and syncs them all at once afterwards
    // (syncfs); until then a crash may leave the target empty or old.
    bool CommitUnsynced(int& error);
    // CommitUnsynced that never replaces anything: when the target exists
    // (a file, a folder, a link), `error` is EEXIST and the temporary file
    // is removed. Checked by the rename itself where the file system can
    // (renameat2 with RENAME_NOREPLACE), so nothing made at the target
    // between a check and the rename is ever replaced there.
    bool CommitUnsyncedKeepingTarget(int& error);
    // Closes and removes the temporary file, if there is one.
    void Discard();

    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int folder() const { return folder_; }
    const std::string& name() const { return name_; }   // within the folder

private:
    void Close();
    bool CreateInFolder(int& error, const NameSource& names);
    bool Rename(int& error, bool keepTarget = false);

    int folder_ = -1;
    bool ownsFolder_ = true;   // false: the caller's descriptor (CreateInBorrowed)
    unsigned mode_ = 0666;
    int fd_ = -1;
    std::string name_;     // the temporary file's name; empty once renamed or removed
    std::string target_;   // the target's name within the folder
};

}  // namespace archive
