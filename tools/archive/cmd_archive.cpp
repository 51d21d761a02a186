// nbtool list / extract / test: look into an archive and check its members.
#include <sys/stat.h>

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
#include "extract_tree.h"
#include "output_target.h"
#include "password_option.h"
#include "printable.h"

namespace nbtool {
namespace {

// The last path component of a member name, or empty when there is none
// usable as a file name here.
std::string BaseName(const std::string& name) {
    // Both separators count and the last one wins, so "docs\sub/a.txt" gives "a.txt". A name that
    // ends in a separator, such as "docs\", gives an empty string, which Extract answers by asking
    // for -o.
    size_t cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    // These two stand for folders, so they are turned into the same empty answer as a name with no
    // last part.
    if (base == "." || base == "..") return {};
    return base;
}

const std::string kListHelp = std::string(
    "usage: nbtool list ARCHIVE [-p PASSWORD | --archive-password]\n"
    "Prints one line per block: offset, type, flags, sizes, unpack version, method,\n"
    "CRC-32 and name, with S for a solid member and E for an encrypted one. RAR 2.x\n"
    "headers are never encrypted, so a password is accepted and not needed. Names are\n"
    "printed with control bytes escaped (\\033, \\n). A damaged or truncated archive\n"
    "is reported with its offset (and the members a cut took) and exits with 1.\n") + kPasswordHelp;

const std::string kExtractHelp = std::string(
    "usage: nbtool extract ARCHIVE MEMBER [-p PASSWORD | --archive-password] [-o FILE]\n"
    "       nbtool extract ARCHIVE [MEMBER...] [-d DIR] [--overwrite] [-p PASSWORD | --archive-password]\n"
    "The first form extracts one MEMBER (letter case and / \\ _ do not matter) and\n"
    "checks its CRC-32. The bytes go to FILE, or to the member's base name in the\n"
    "current folder. A regular FILE is written only when the member came out whole\n"
    "(through a temporary file renamed into place). A FILE that is a device, FIFO or\n"
    "terminal is written in place as the member is decoded and never replaced; -o -\n"
    "writes to standard output and the report to standard error. There a failure is\n"
    "reported after the bytes that came before it. An interruption (SIGINT, SIGTERM,\n"
    "SIGHUP) removes the temporary file; an output that is the archive itself is\n"
    "refused. Exit code 0 on success, 1 on failure.\n"
    "The second form (with no MEMBER, several, -d or --overwrite) extracts every\n"
    "member, or the MEMBERs named, under DIR (default: the current folder) with the\n"
    "archive's folders, made one at a time without following a symbolic link. A name\n"
    "that would leave DIR (absolute, with '..', a drive letter) is refused with a\n"
    "line and the others go on; an existing file is kept unless --overwrite is given.\n"
    "Files get the modification time of their header (and, from a Unix archiver,\n"
    "its permission bits, never set-user, set-group or sticky bits), and are synced\n"
    "to the disk once at the end. Exit code 0 when every member came out whole, 1\n"
    "when any did not (refused, kept, damaged, missing).\n") + kPasswordHelp;

const std::string kTestHelp = std::string(
    "usage: nbtool test ARCHIVE [-p PASSWORD | --archive-password]\n"
    "Decodes every member in one pass (without keeping it), checks each CRC-32 and\n"
    "prints a line each and a summary. Exit code 0 when every member is whole, 1\n"
    "otherwise.\n") + kPasswordHelp;

// Device and inode together identify a file whatever path led to it. Two different spellings, a
// hard link or a symbolic link followed by stat() therefore still compare as the same file.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The archive's block listing, or nothing after one line on standard error
// saying why it cannot be read. errno is taken as the walk returns, before
// any other call can overwrite it.
std::optional<archive::Listing> ListOrExplain(const std::string& path) {
    archive::Listing listing = archive::ListArchive(path.c_str());
    const int listError = errno;
    // The saved error is passed on instead of errno, which the calls made here may change.
    if (auto problem = ArchiveProblem(listing.status, path, listError)) {
        std::fprintf(stderr, "nbtool: %s\n", Printable(*problem).c_str());
        return std::nullopt;
    }
    // The status still matters to the callers: they test it for Damaged themselves, so that the
    // blocks read ahead of the damage can be listed, searched or decoded first.
    return listing;
}

}  // namespace

int List(const Args& args) {
    // The comma drops what fputs returns and gives the exit code after it. Help that was asked for
    // goes to standard output with 0; the same text after a usage error goes to standard error
    // with 2.
    if (WantsHelp(args)) return std::fputs(kListHelp.c_str(), stdout), 0;
    std::vector<std::string> positional;
    PasswordOption password;   // taken like everywhere else, never needed
    for (size_t i = 0; i < args.size(); ++i) {
        OptionTaken taken = TakePasswordOption(args, i, password);
        if (taken == OptionTaken::Yes) continue;
        // A refused password option ends with 2 but without the usage text, unlike a malformed
        // one.
        if (taken == OptionTaken::Refused) return 2;
        // The size test lets a lone "-" through as an ordinary argument, while "-x" or "--what" is
        // a usage error.
        if (taken == OptionTaken::UsageError || (args[i].starts_with("-") && args[i].size() > 1))
            return std::fputs(kListHelp.c_str(), stderr), 2;
        positional.emplace_back(args[i]);
    }
    if (positional.size() != 1) return std::fputs(kListHelp.c_str(), stderr), 2;
    const std::string& path = positional[0];
    std::optional<archive::Listing> listed = ListOrExplain(path);
    if (!listed) return 1;
    const archive::Listing& listing = *listed;
    std::printf("archive %s%s\n", Printable(path).c_str(), (listing.mainFlags & archive::kMainSolid) ? " (solid)" : "");
    std::printf("%10s %4s %6s %10s %10s %3s %4s %10s %2s  %s\n", "offset", "type", "flags", "packed", "unpacked",
                "ver", "meth", "crc32", "", "name");
    for (const auto& b : listing.blocks) {
        bool file = b.headType == archive::kFileBlock;
        // The flag bits are read as solid and encrypted just for file blocks. A member that is
        // both shows "SE", a plain one "--", and the closing 0 makes the array a string for
        // printf.
        char marks[3] = {file && (b.flags & archive::kFileSolid) ? 'S' : '-',
                         file && (b.flags & archive::kFileEncrypted) ? 'E' : '-', 0};
        // The two formats keep the same column widths. Blocks that are not files print empty
        // strings where they have no value, so the table stays aligned under its heading; a change
        // to one format needs the same change in the heading and the other.
        if (file)
            std::printf("%10lld 0x%02x 0x%04x %10u %10u %3u 0x%02x 0x%08x %2s  %s%s\n", (long long)b.offset,
                        b.headType, b.flags, b.packedSize, b.unpackedSize, b.unpackVersion, b.method, b.fileCrc,
                        marks, Printable(b.name).c_str(), IsDirectory(b) ? "/" : "");
        else
            std::printf("%10lld 0x%02x 0x%04x %10u %10s %3s %4s %10s %2s  (%s)\n", (long long)b.offset, b.headType,
                        b.flags, b.packedSize, "", "", "", "", "",
                        b.headType == archive::kCommentBlock ? "comment"
                        : b.headType == archive::kSubBlock   ? "sub-block"
                                                             : "other block");
    }
    // Damage is reported after the table, so the blocks that could be read are shown even though
    // the exit code is 1.
    if (listing.status == archive::ListStatus::Damaged) {
        std::fprintf(stderr, "nbtool: %s\n", Printable(DamageText(listing, path)).c_str());
        return 1;
    }
    return 0;
}

int Extract(const Args& args) {
    if (WantsHelp(args)) return std::fputs(kExtractHelp.c_str(), stdout), 0;
    std::vector<std::string> positional;
    PasswordOption password;
    std::string output;
    std::optional<std::string> folder;
    bool overwrite = false;
    bool usageError = false;
    for (size_t i = 0; i < args.size() && !usageError; ++i) {
        OptionTaken taken = TakePasswordOption(args, i, password);
        if (taken == OptionTaken::Refused) return 2;
        // Yes and UsageError both come here, because in both cases the argument belonged to the
        // password option and must not be looked at again below.
        if (taken != OptionTaken::No) {
            usageError = taken == OptionTaken::UsageError;
        } else if (args[i] == "-o" || args[i] == "-d") {
            // An empty value is turned down because an empty output later means that no -o was
            // given. The value may begin with "-", which is what lets "-o -" name standard output.
            if (i + 1 >= args.size() || args[i + 1].empty()) usageError = true;
            else if (args[i] == "-o") output = std::string(args[++i]);
            else folder = std::string(args[++i]);
        } else if (args[i] == "--overwrite") {
            overwrite = true;
        } else if (args[i].starts_with("-") && args[i].size() > 1) {
            usageError = true;
        } else {
            positional.emplace_back(args[i]);
        }
    }
    // One member and neither -d nor --overwrite: the one-member form, as
    // scripts have always used it. -o belongs to that form alone.
    const bool oneMember = positional.size() == 2 && !folder && !overwrite;
    // With "a.rar x -o f" there are two positional arguments, so -o is accepted. "a.rar x y -o f"
    // and "a.rar -o f" have three and one, which select the tree form, and there -o is a usage
    // error.
    if (usageError || positional.empty() || (!output.empty() && !oneMember))
        return std::fputs(kExtractHelp.c_str(), stderr), 2;
    if (!oneMember) {
        TreeOptions tree;
        tree.archivePath = positional[0];
        // With the archive alone on the command line this list is empty, which ExtractTree takes
        // as a request for the whole archive.
        tree.members.assign(positional.begin() + 1, positional.end());
        // Without -d the default already in TreeOptions stays.
        if (folder) tree.folder = *folder;
        tree.overwrite = overwrite;
        tree.password = password.get();
        return ExtractTree(tree);
    }
    const std::string& path = positional[0];
    const std::string& name = positional[1];
    // With the member on standard output, the report goes to standard error.
    std::FILE* report = output == "-" ? stderr : stdout;

    const std::string shownPath = Printable(path);
    std::optional<archive::Listing> listed = ListOrExplain(path);
    if (!listed) return 1;
    const archive::Listing& listing = *listed;
    const archive::BlockInfo* member = FindMember(listing, name);
    if (!member) {
        std::fprintf(stderr, "nbtool: '%s' has no member '%s'\n", shownPath.c_str(), Printable(name).c_str());
        // In a damaged archive the member may lie beyond the point where the listing ended, so the
        // damage is told along with the missing name.
        if (listing.status == archive::ListStatus::Damaged)
            std::fprintf(stderr, "nbtool: %s\n", Printable(DamageText(listing, path)).c_str());
        return 1;
    }
    const std::string shownName = Printable(member->name);
    // This comes before the output is opened, so a directory entry leaves no file behind and
    // counts as success.
    if (IsDirectory(*member)) {
        std::fprintf(report, "%s: '%s' is a directory entry; nothing to extract\n", shownPath.c_str(), shownName.c_str());
        return 0;
    }
    // The folders in the member's name are dropped here: "docs\a.txt" is written as "a.txt" in the
    // current folder. Only the tree form rebuilds folders.
    if (output.empty()) output = BaseName(member->name);
    if (output.empty()) {
        std::fprintf(stderr, "nbtool: member '%s' has no usable file name; name the output with -o\n", shownName.c_str());
        return 1;
    }
    // Writing over the archive would destroy it while it is read.
    struct stat archiveInfo {}, outputInfo {};
    // The result is kept because both comparisons below depend on it: without the archive's device
    // and inode there is nothing to compare the output with.
    const bool archiveKnown = ::stat(path.c_str(), &archiveInfo) == 0;
    // This first look must come before Open, while the output is still untouched. It needs an
    // output that exists already, and standard output has no path to look up.
    if (archiveKnown && output != "-" && ::stat(output.c_str(), &outputInfo) == 0 && SameFile(archiveInfo, outputInfo)) {
        std::fprintf(stderr, "nbtool: '%s' is the archive being read; it is not written over (choose another -o)\n",
                     Printable(output).c_str());
        return 1;
    }
    OutputTarget target;
    std::string error;
    if (!target.Open(output, error)) {
        std::fprintf(stderr, "nbtool: %s\n", Printable(error).c_str());
        return 1;
    }
    // The second look asks the opened target itself instead of the path, since the name may have
    // come to mean another file between the stat above and Open.
    if (archiveKnown && output != "-" && target.Stat(outputInfo) && SameFile(archiveInfo, outputInfo)) {
        target.Discard();
        std::fprintf(stderr, "nbtool: '%s' is the archive being read; it is not written over (choose another -o)\n",
                     Printable(output).c_str());
        return 1;
    }
    // The member's bytes go into the target while they are decoded, and the verdict comes after
    // them. That is why Commit has to wait for a good outcome.
    Outcome outcome = ExtractChecked(path, *member, password.get(), &target, listing.fileSize);
    if (!outcome.ok) {
        target.Discard();
        std::fprintf(stderr, "nbtool: %s: member '%s' %s\n", shownPath.c_str(), shownName.c_str(), outcome.problem.c_str());
        return 1;
    }
    // Commit can fail too, so the success line is printed after it and a failure here still gives
    // exit code 1.
    if (!target.Commit(error)) {
        std::fprintf(stderr, "nbtool: %s\n", Printable(error).c_str());
        return 1;
    }
    std::fprintf(report, "%s: %s -> %s (%u bytes, CRC-32 %08x ok)\n", shownPath.c_str(), shownName.c_str(),
                 output == "-" ? "standard output" : Printable(output).c_str(), member->unpackedSize, member->fileCrc);
    return 0;
}

namespace {

// Checks every member in one walk; a name that an earlier member already
// answers to is reported and passed over, as ExtractMember never reaches it.
class TestVisitor : public archive::MemberVisitor {
public:
    // An archiveEnd of -1 means that the archive is not cut, and it switches off the header test
    // in Begin.
    TestVisitor(bool passwordGiven, int64_t archiveEnd) : passwordGiven_(passwordGiven), archiveEnd_(archiveEnd) {}

    archive::MemberSink* Begin(const archive::BlockInfo& member) override {
        // A header the cut took part of: the summary names it.
        if (archiveEnd_ >= 0 && member.offset + member.headSize > archiveEnd_) return nullptr;
        for (const std::string& seen : names_)
            if (archive::CompareMemberNames(seen.c_str(), member.name.c_str()) == 0) {
                // A skipped member goes into neither good nor bad, so duplicates alone do not
                // change the exit code. Names are matched with CompareMemberNames, not byte for
                // byte, to agree with how members are looked up.
                std::printf("SKIP  %s: an earlier member has the same name\n", Printable(member.name).c_str());
                return nullptr;
            }
        // The name is kept before the member is decoded. An earlier member that fails its check
        // therefore still hides a later one with the same name.
        names_.push_back(member.name);
        // One sink serves the whole walk, so what it gathered from the previous member must be
        // cleared before it is handed out again.
        checked_.Reset();
        return &checked_;
    }
    void End(const archive::BlockInfo& member, const archive::StreamResult& result) override {
        // This has to stay the first statement, as Judge, Printable and printf may all change
        // errno.
        const int error = errno;   // as the member's extraction left it
        Outcome outcome = Judge(member, result, error, checked_, passwordGiven_, archiveEnd_);
        const std::string name = Printable(member.name);
        if (outcome.ok) {
            ++good;
            std::printf("OK    %s (%u bytes, CRC-32 %08x)\n", name.c_str(), member.unpackedSize, member.fileCrc);
        } else {
            ++bad;
            std::printf("FAIL  %s: %s\n", name.c_str(), outcome.problem.c_str());
        }
    }
    // Test reads both counts once the walk is over.
    int good = 0, bad = 0;

private:
    bool passwordGiven_;
    int64_t archiveEnd_;
    std::vector<std::string> names_;
    // There is no sink behind this one, so the bytes are checked without being stored; the tree
    // extraction puts a file sink in the same place.
    CheckingSink checked_{nullptr};
};

}  // namespace

int Test(const Args& args) {
    if (WantsHelp(args)) return std::fputs(kTestHelp.c_str(), stdout), 0;
    std::vector<std::string> positional;
    PasswordOption password;
    bool usageError = false;
    for (size_t i = 0; i < args.size() && !usageError; ++i) {
        OptionTaken taken = TakePasswordOption(args, i, password);
        if (taken == OptionTaken::Refused) return 2;
        if (taken != OptionTaken::No) usageError = taken == OptionTaken::UsageError;
        else if (args[i].starts_with("-") && args[i].size() > 1) usageError = true;
        else positional.emplace_back(args[i]);
    }
    if (usageError || positional.size() != 1) return std::fputs(kTestHelp.c_str(), stderr), 2;
    const std::string& path = positional[0];

    // The block walk first: it tells where a cut archive ends, so that a
    // member the cut reaches is named as such rather than blamed on the
    // password.
    std::optional<archive::Listing> listed = ListOrExplain(path);
    if (!listed) return 1;
    const archive::Listing& listing = *listed;
    // The file size is passed on just for a cut archive; -1 tells the visitor that there is no cut
    // to consider.
    TestVisitor visitor(password.given(), listing.truncated ? listing.fileSize : -1);
    archive::ListStatus status = archive::StreamEveryMember(path, password.get(), visitor);
    const int walkError = errno;
    // A problem with the walk as a whole ends the command without a summary, even when lines for
    // some members have been printed.
    if (auto problem = ArchiveProblem(status, path, walkError)) {
        std::fprintf(stderr, "nbtool: %s\n", Printable(*problem).c_str());
        return 1;
    }
    // Damage to the archive itself is added to the failed members. Three whole members before a
    // damaged end give "3 members ok, 1 failed" and exit code 1.
    int bad = visitor.bad;
    if (listing.status == archive::ListStatus::Damaged) {
        ++bad;
        std::printf("FAIL  %s\n", Printable(DamageText(listing, path)).c_str());
    } else if (status == archive::ListStatus::Damaged) {
        // Being the else branch, this counts damage once when both walks met it.
        ++bad;   // the file changed between the two walks
        std::printf("FAIL  the archive is damaged after the members above\n");
    }
    std::printf("%s: %d member%s ok, %d failed\n", Printable(path).c_str(), visitor.good,
                visitor.good == 1 ? "" : "s", bad);
    return bad == 0 ? 0 : 1;
}

}  // namespace nbtool
