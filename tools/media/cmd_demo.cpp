// nbtool demo: make the project's own nb.dat. The real release data is not
// ours to ship, so every picture and song here is drawn and composed by code.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "archive/file_handle.h"
#include "archive/writer.h"
#include "commands.h"
#include "demo_pictures.h"
#include "demo_songs.h"
#include "pack_output.h"
#include "printable.h"
#include "resources/assets.h"

namespace nbtool {
namespace {

const char* kDemoHelp =
    "usage: nbtool demo DIR [--solid] [--quick]\n"
    "Draws the disk's fifteen pictures (PNG) and composes its twelve songs (XM modules)\n"
    "from code, writes each into DIR under the member name the disk reads, and packs\n"
    "all of them into DIR/nb.dat (method best, encrypted with the disk's archive\n"
    "password). --solid packs them as one continuous stream; --quick makes songs of a\n"
    "few seconds (for tests). Exit code 0 on success, 1 on failure, 2 on a usage error.\n";

struct DemoCommand {
    std::string directory;
    bool solid = false;
    bool quick = false;
};

// Accepts options in any order and exactly one directory; a second one, an unknown option or none
// at all is a usage error. A lone "-" counts as a directory name.
bool ParseDemoArgs(const Args& args, DemoCommand& command) {
    for (std::string_view a : args) {
        if (a == "--solid") command.solid = true;
        else if (a == "--quick") command.quick = true;
        else if (a.starts_with("-") && a.size() > 1) return false;
        else if (command.directory.empty()) command.directory = std::string(a);
        else return false;
    }
    return !command.directory.empty();
}

// Creates or overwrites the file. A failed write can leave a partial file behind, which is not
// removed.
bool WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    archive::File f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
    // Buffered bytes may reach the disk only on closing, so the result of fclose() counts as part
    // of the write. release() gives up ownership first, so the handle does not close the stream a
    // second time.
    return std::fclose(f.release()) == 0;
}

// Uses the steady clock, so setting the system time during a run does not distort the figures.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes one member's file beside the archive and queues it for packing.
bool AddMember(const std::filesystem::path& directory, const std::string& name, std::vector<uint8_t> bytes,
               uint32_t dosTime, std::vector<archive::PackMember>& members) {
    // Empty data counts as a failure and is caught before a file is created. The file must be
    // written before the bytes are moved into the queue below.
    if (bytes.empty() || !WriteWholeFile(directory / name, bytes)) {
        std::fprintf(stderr, "nbtool demo: cannot write '%s'\n", (directory / name).c_str());
        return false;
    }
    archive::PackMember m;
    m.name = name;
    m.data = std::move(bytes);
    m.dosTime = dosTime;
    members.push_back(std::move(m));
    return true;
}

}  // namespace

int Demo(const Args& args) {
    // The comma operator prints the text and then yields the exit code; the usage error below
    // works the same way, but on stderr.
    if (WantsHelp(args)) return std::fputs(kDemoHelp, stdout), 0;
    DemoCommand command;
    if (!ParseDemoArgs(args, command)) return std::fputs(kDemoHelp, stderr), 2;

    const std::filesystem::path directory(command.directory);
    std::error_code error;
    // A directory that already exists is not an error, so the command can be run again on the same
    // one. This overload reports failures through error instead of throwing.
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::fprintf(stderr, "nbtool demo: cannot make '%s': %s\n", directory.c_str(), error.message().c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    // Taken once, so all members carry the same time stamp.
    const uint32_t dosTime = archive::DosTime(int64_t(std::time(nullptr)));
    // Holds every member's bytes in memory until the archive is packed.
    std::vector<archive::PackMember> members;

    // The songs go first: the disk loads them before the pictures, and in a
    // solid archive every member is unpacked after all that precede it.
    for (demo::Song& song : demo::MakeSongs(command.quick)) {
        // Printed before AddMember(), which takes the bytes away; afterwards the size would be
        // lost. The pictures below follow the same order.
        std::printf("  %-14s XM module, %5.1f s, %8zu bytes  \"%s\"\n", song.member.c_str(), song.seconds,
                    song.xm.size(), song.title.c_str());
        // The first failure ends the command; files already written stay in the directory.
        if (!AddMember(directory, song.member, std::move(song.xm), dosTime, members)) return 1;
    }
    for (demo::Picture& picture : demo::MakePictures()) {
        std::printf("  %-14s PNG %4dx%-4d        %8zu bytes\n", picture.member.c_str(), picture.width, picture.height,
                    picture.png.size());
        if (!AddMember(directory, picture.member, std::move(picture.png), dosTime, members)) return 1;
    }
    // Covers making the songs and pictures and writing their files. The final message subtracts it
    // from the total to get the packing time.
    const double made = SecondsSince(start);

    archive::PackOptions options;
    options.method = archive::PackMethod::Best;
    options.solid = command.solid;
    options.password = archive::ArchivePassword();
    const std::filesystem::path archivePath = directory / resources::kArchiveName;
    std::string packError;
    if (!PackToFile(archivePath.string(), members, options, packError)) {
        std::fprintf(stderr, "nbtool demo: %s\n", Printable(packError).c_str());
        return 1;
    }
    uint64_t total = 0;
    for (const auto& m : members) total += m.data.size();
    // The archive is already complete here, so a failure to read its size only makes the message
    // show 0 bytes and does not change the exit code.
    const auto archiveSize = std::filesystem::file_size(archivePath, error);
    std::printf("packed %zu members, %llu bytes, into %s: %llu bytes, %s, encrypted (made in %.1f s, packed in %.1f s)\n",
                members.size(), (unsigned long long)total, archivePath.c_str(),
                (unsigned long long)(error ? 0 : archiveSize), command.solid ? "solid" : "not solid", made,
                SecondsSince(start) - made);
    return 0;
}

}  // namespace nbtool
