// nbtool list / extract / test: look into an archive and check its members.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "archive_member.h"
#include "commands.h"

namespace nbtool {
namespace {

// get() returns null while no password was given, which is how ExtractChecked tells a missing
// password from a wrong one. The pointer belongs to `value` and goes stale once `value` changes.
struct PasswordOption {
    std::string value;
    bool given = false;
    const char* get() const { return given ? value.c_str() : nullptr; }
};

// Takes -p PASSWORD or --archive-password from args at i; true when it did.
bool TakePassword(const Args& args, size_t& i, PasswordOption& password, bool& usageError) {
    if (args[i] == "-p" || args[i] == "--password") {
        // A -p without a value still counts as taken: usageError ends the caller's loop, and the
        // caller then prints the usage.
        if (i + 1 >= args.size()) {
            usageError = true;
            return true;
        }
        password.value = std::string(args[++i]);
        // An empty value is the same as no password. The last password option wins, so -p abc
        // followed by -p "" leaves none.
        password.given = !password.value.empty();
        return true;
    }
    if (args[i] == "--archive-password") {
        password.value = archive::ArchivePassword();
        password.given = true;
        return true;
    }
    return false;
}

// Every bit of kFileDirectory has to be set; a member with just some of them is not taken for a
// directory.
bool IsDirectory(const archive::BlockInfo& b) { return (b.flags & archive::kFileDirectory) == archive::kFileDirectory; }

// The last path component of a member name, or empty when there is none
// usable as a file name here.
std::string BaseName(const std::string& name) {
    // Both separators count: music\intro.xm and music/intro.xm both give intro.xm. A name that
    // ends in a separator, such as music/, gives an empty string.
    size_t cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    if (base == "." || base == "..") return {};
    return base;
}

// The data goes to a temporary file in the same folder, which is renamed over `path` only after it
// was closed without error. A failed write therefore leaves an older file at `path` as it was.
// Size 0 makes an empty file.
bool WriteFile(const std::string& path, const unsigned char* data, size_t size, std::string& error) {
    std::string temporary = path + ".nbtool-partial";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        error = "cannot create '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed after a short write too. It also flushes the
    // last buffered bytes, so its result has to be known before the rename.
    ok = (std::fclose(f) == 0) && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        // The message is built before remove(), which may change errno.
        error = "cannot write '" + path + "': " + std::strerror(errno);
        std::remove(temporary.c_str());
    }
    return ok;
}

const char* kListHelp =
    "usage: nbtool list ARCHIVE\n"
    "Prints one line per block: offset, type, flags, sizes, unpack version, method,\n"
    "CRC-32 and name, with S for a solid member and E for an encrypted one.\n";

const char* kExtractHelp =
    "usage: nbtool extract ARCHIVE MEMBER [-p PASSWORD | --archive-password] [-o FILE]\n"
    "Extracts MEMBER (letter case and / \\ _ do not matter) and checks its CRC-32.\n"
    "The bytes go to FILE, or to the member's base name in the current folder; nothing\n"
    "is written unless the member came out whole. --archive-password uses the password\n"
    "the disk's own archive is built with. Exit code 0 on success, 1 on failure.\n";

const char* kTestHelp =
    "usage: nbtool test ARCHIVE [-p PASSWORD | --archive-password]\n"
    "Extracts every member in memory, checks each CRC-32 and prints a line each and a\n"
    "summary. Exit code 0 when every member is whole, 1 otherwise.\n";

// The commands call this before they parse anything, so --help wins over a usage error, even where
// it stands as the value of -p or -o.
bool WantsHelp(const Args& args) {
    for (auto a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

}  // namespace

int List(const Args& args) {
    if (WantsHelp(args)) return std::fputs(kListHelp, stdout), 0;
    // The comma expression prints the usage and then yields the exit code: 2 for wrong arguments,
    // against 1 for an archive that cannot be used.
    if (args.size() != 1) return std::fputs(kListHelp, stderr), 2;
    std::string path(args[0]);
    archive::Listing listing = archive::ListArchive(path.c_str());
    // An archive damaged further on passes this check, so the blocks read before the damage are
    // still listed. The status is looked at again after the loop and makes the exit code 1.
    if (auto problem = ArchiveProblem(listing, path)) {
        std::fprintf(stderr, "nbtool: %s\n", problem->c_str());
        return 1;
    }
    std::printf("archive %s%s\n", path.c_str(), (listing.mainFlags & archive::kMainSolid) ? " (solid)" : "");
    std::printf("%10s %4s %6s %10s %10s %3s %4s %10s %2s  %s\n", "offset", "type", "flags", "packed", "unpacked",
                "ver", "meth", "crc32", "", "name");
    for (const auto& b : listing.blocks) {
        bool file = b.headType == archive::kFileBlock;
        // Two marks and a terminating 0, printed as one string: an encrypted member that is not
        // solid shows as -E.
        char marks[3] = {file && (b.flags & archive::kFileSolid) ? 'S' : '-',
                         file && (b.flags & archive::kFileEncrypted) ? 'E' : '-', 0};
        // Blocks that are not files print empty strings at the same widths, which keeps the name
        // column aligned.
        if (file)
            std::printf("%10lld 0x%02x 0x%04x %10u %10u %3u 0x%02x 0x%08x %2s  %s%s\n", (long long)b.offset,
                        b.headType, b.flags, b.packedSize, b.unpackedSize, b.unpackVersion, b.method, b.fileCrc,
                        marks, b.name.c_str(), IsDirectory(b) ? "/" : "");
        else
            std::printf("%10lld 0x%02x 0x%04x %10u %10s %3s %4s %10s %2s  (%s)\n", (long long)b.offset, b.headType,
                        b.flags, b.packedSize, "", "", "", "", "",
                        b.headType == 0x75 ? "comment" : b.headType == 0x77 ? "sub-block" : "other block");
    }
    if (listing.status == archive::ListStatus::Damaged) {
        std::fprintf(stderr, "nbtool: '%s' is damaged after the blocks listed\n", path.c_str());
        return 1;
    }
    return 0;
}

int Extract(const Args& args) {
    if (WantsHelp(args)) return std::fputs(kExtractHelp, stdout), 0;
    std::vector<std::string> positional;
    PasswordOption password;
    std::string output;
    bool usageError = false;
    // Options may stand before, between or after the two positional arguments. A lone - is
    // positional, since only longer arguments that start with - are taken for options.
    for (size_t i = 0; i < args.size() && !usageError; ++i) {
        if (TakePassword(args, i, password, usageError)) continue;
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) usageError = true;
            else output = std::string(args[++i]);
        } else if (args[i].starts_with("-") && args[i].size() > 1) {
            usageError = true;
        } else {
            positional.emplace_back(args[i]);
        }
    }
    if (usageError || positional.size() != 2) return std::fputs(kExtractHelp, stderr), 2;
    const std::string& path = positional[0];
    const std::string& name = positional[1];

    archive::Listing listing = archive::ListArchive(path.c_str());
    if (auto problem = ArchiveProblem(listing, path)) {
        std::fprintf(stderr, "nbtool: %s\n", problem->c_str());
        return 1;
    }
    // The pointer leads into listing.blocks, so `listing` has to stay alive and unchanged while
    // `member` is in use.
    const archive::BlockInfo* member = FindMember(listing, name);
    if (!member) {
        std::fprintf(stderr, "nbtool: '%s' has no member '%s'\n", path.c_str(), name.c_str());
        return 1;
    }
    // A directory entry ends with exit code 0 and creates nothing, even when -o names an output.
    if (IsDirectory(*member)) {
        std::printf("%s: '%s' is a directory entry; nothing to extract\n", path.c_str(), member->name.c_str());
        return 0;
    }
    Buffer bytes;
    // The whole member is held in memory and checked before the output is touched, so a wrong
    // password or a bad CRC leaves an existing file alone.
    Outcome outcome = ExtractChecked(path, *member, password.get(), bytes);
    if (!outcome.ok) {
        std::fprintf(stderr, "nbtool: %s: member '%s' %s\n", path.c_str(), member->name.c_str(), outcome.problem.c_str());
        return 1;
    }
    // An empty -o value counts as no -o. The base name drops the member's folders, so
    // music/intro.xm lands in the current folder as intro.xm.
    if (output.empty()) output = BaseName(member->name);
    if (output.empty()) {
        std::fprintf(stderr, "nbtool: member '%s' has no usable file name; name the output with -o\n", member->name.c_str());
        return 1;
    }
    std::string error;
    if (!WriteFile(output, bytes.data, bytes.size, error)) {
        std::fprintf(stderr, "nbtool: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %s -> %s (%u bytes, CRC-32 %08x ok)\n", path.c_str(), member->name.c_str(), output.c_str(),
                bytes.size, member->fileCrc);
    return 0;
}

int Test(const Args& args) {
    if (WantsHelp(args)) return std::fputs(kTestHelp, stdout), 0;
    std::vector<std::string> positional;
    PasswordOption password;
    bool usageError = false;
    for (size_t i = 0; i < args.size() && !usageError; ++i) {
        if (TakePassword(args, i, password, usageError)) continue;
        if (args[i].starts_with("-") && args[i].size() > 1) usageError = true;
        else positional.emplace_back(args[i]);
    }
    if (usageError || positional.size() != 1) return std::fputs(kTestHelp, stderr), 2;
    const std::string& path = positional[0];

    archive::Listing listing = archive::ListArchive(path.c_str());
    if (auto problem = ArchiveProblem(listing, path)) {
        std::fprintf(stderr, "nbtool: %s\n", problem->c_str());
        return 1;
    }
    int good = 0, bad = 0;
    for (const auto& b : listing.blocks) {
        if (b.headType != archive::kFileBlock) continue;
        // ExtractChecked finds its member by name and so would get the first one again, then
        // compare it with this block's size and CRC. Comparing addresses tells whether this block
        // is that first one. Skipped members count neither as good nor as bad.
        if (FindMember(listing, b.name) != &b) {
            std::printf("SKIP  %s: an earlier member has the same name\n", b.name.c_str());
            continue;
        }
        // Declared inside the loop so that each member's memory is freed before the next one is
        // extracted.
        Buffer bytes;
        Outcome outcome = ExtractChecked(path, b, password.get(), bytes);
        if (outcome.ok) {
            ++good;
            std::printf("OK    %s (%u bytes, CRC-32 %08x)\n", b.name.c_str(), b.unpackedSize, b.fileCrc);
        } else {
            ++bad;
            std::printf("FAIL  %s: %s\n", b.name.c_str(), outcome.problem.c_str());
        }
    }
    if (listing.status == archive::ListStatus::Damaged) {
        // Damage counts as one failure of its own: five whole members before it give "5 members
        // ok, 1 failed" and exit code 1.
        ++bad;
        std::printf("FAIL  the archive is damaged after the members above\n");
    }
    std::printf("%s: %d member%s ok, %d failed\n", path.c_str(), good, good == 1 ? "" : "s", bad);
    return bad == 0 ? 0 : 1;
}

}  // namespace nbtool
