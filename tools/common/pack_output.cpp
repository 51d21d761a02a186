#include "pack_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include "archive/file_handle.h"
#include "archive/interrupts.h"

namespace nbtool {
namespace {

bool SameFile(const archive::FileIdentity& input, const struct stat& info) {
    return input.size >= 0 && input.device == uint64_t(info.st_dev) && input.inode == uint64_t(info.st_ino);
}

// The input among `members` that is the file `info` describes, or null.
const archive::PackMember* InputThatIs(std::span<const archive::PackMember> members, const struct stat& info) {
    for (const archive::PackMember& m : members)
        if (!m.path.empty() && SameFile(m.source, info)) return &m;
    return nullptr;
}

}  // namespace

bool PackToFile(const std::string& output, std::span<const archive::PackMember> members,
                const archive::PackOptions& options, std::string& error) {
    // An input that is the archive to be replaced would be read while its
    // replacement is written: refused before anything is touched.
    struct stat info {};
    if (::stat(output.c_str(), &info) == 0)
        if (const archive::PackMember* m = InputThatIs(members, info)) {
            error = "input '" + m->path + "' is the output archive '" + output + "' itself; nothing was written";
            return false;
        }
    archive::GuardedTemporaryFile temporary;
    int failure = 0;
    if (!temporary.Create(output, failure)) {
        error = "cannot write '" + output + "': no temporary file can be made beside it: " + std::strerror(failure);
        return false;
    }
    if (::fstat(temporary.fd(), &info) == 0)
        if (const archive::PackMember* m = InputThatIs(members, info)) {
            error = "input '" + m->path + "' is the temporary file of the output archive; nothing was written";
            return false;
        }
    // The stream gets a descriptor of its own, so that closing it leaves the
    // temporary file's open for the sync and the rename.
    int fd = ::dup(temporary.fd());
    archive::File stream(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
    if (!stream) {
        const int openError = errno;   // before close() can change it
        if (fd >= 0) ::close(fd);
        error = "cannot write '" + output + "': " + std::strerror(openError);
        return false;
    }
    archive::PackResult r = archive::PackArchiveToStream(stream.get(), members, options);
    if (std::fclose(stream.release()) != 0 && r.ok())
        r = {archive::PackStatus::CannotWrite, output, std::strerror(errno)};
    if (r.ok() && !temporary.Commit(failure)) r = {archive::PackStatus::CannotWrite, output, std::strerror(failure)};
    if (!r.ok()) {
        if (r.status == archive::PackStatus::CannotWrite) r.subject = output;
        error = r.Message();
        return false;   // the temporary file goes with `temporary`
    }
    return true;
}

}  // namespace nbtool
