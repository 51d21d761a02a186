// The artwork's file under the cache folder, written the way nothing planted
// there can redirect: the cache home chosen as the XDG base directories say,
// the folder and the file made private, a link at the folder's name refused,
// a link at the file's name replaced rather than written through, a cache
// home that is a file and a folder that cannot be written refused with a
// reason, no temporary file left behind; the file:// URL percent-encoded.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/media_controls/artwork_file.h"

namespace {

namespace fs = std::filesystem;
using app::WriteArtworkFile;

const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/nimbra-art-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, ignored);
        for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) fs::permissions(entry.path(), fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Only the artwork's name in the folder: no temporary file left behind.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

TEST(ArtworkFileTest, TheCacheHomeIsXdgsOrHomesCache) {
    EXPECT_EQ(app::CacheHomeOf("/x/cache", "/home/u"), "/x/cache");
    EXPECT_EQ(app::CacheHomeOf(nullptr, "/home/u"), "/home/u/.cache");
    EXPECT_EQ(app::CacheHomeOf("", "/home/u"), "/home/u/.cache");
    EXPECT_EQ(app::CacheHomeOf("relative/cache", "/home/u"), "/home/u/.cache");
    EXPECT_EQ(app::CacheHomeOf(nullptr, "home/u"), "");
    EXPECT_EQ(app::CacheHomeOf(nullptr, nullptr), "");
}

TEST(ArtworkFileTest, WrittenPrivatelyIntoAFolderMadeForIt) {
    TempFolder temp;
    const fs::path home = temp.path() / "new" / "cache";   // neither exists yet
    const app::ArtworkFile file = WriteArtworkFile(home, kPng);
    ASSERT_EQ(file.refusal, "");
    EXPECT_EQ(file.path, (home / "nimbra" / "artwork.png").string());
    EXPECT_EQ(Read(file.path), std::string(kPng.begin(), kPng.end()));
    struct stat st {};
    ASSERT_EQ(stat((home / "nimbra").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(file.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // A folder left open to others is made private; a second write replaces the first.
    ASSERT_EQ(chmod((home / "nimbra").c_str(), 0777), 0);
    const std::vector<uint8_t> other = {1, 2, 3};
    ASSERT_EQ(WriteArtworkFile(home, other).refusal, "");
    ASSERT_EQ(stat((home / "nimbra").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(Read(file.path), "\x01\x02\x03");
    EXPECT_EQ(Names(home / "nimbra"), std::vector<std::string>{"artwork.png"});
}

TEST(ArtworkFileTest, PlantedLinksAreNeitherFollowedNorWrittenThrough) {
    TempFolder temp;
    const fs::path home = temp.path() / "cache";
    const fs::path elsewhere = temp.path() / "elsewhere";
    fs::create_directories(home);
    fs::create_directories(elsewhere);

    // A link at the folder's name: refused, nothing written where it points.
    fs::create_directory_symlink(elsewhere, home / "nimbra");
    app::ArtworkFile file = WriteArtworkFile(home, kPng);
    EXPECT_EQ(file.path, "");
    EXPECT_NE(file.refusal, "");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove(home / "nimbra");

    // A link at the file's name: the link is replaced by the file, and the
    // file it pointed at keeps its bytes.
    fs::create_directory(home / "nimbra", elsewhere);
    fs::permissions(home / "nimbra", fs::perms::owner_all);
    Write(elsewhere / "victim", "keep");
    fs::create_symlink(elsewhere / "victim", home / "nimbra" / "artwork.png");
    file = WriteArtworkFile(home, kPng);
    ASSERT_EQ(file.refusal, "");
    EXPECT_FALSE(fs::is_symlink(file.path));
    EXPECT_EQ(Read(file.path), std::string(kPng.begin(), kPng.end()));
    EXPECT_EQ(Read(elsewhere / "victim"), "keep");
}

TEST(ArtworkFileTest, WhatCannotHoldTheFileIsRefusedWithAReason) {
    TempFolder temp;
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> make;   // the cache home
    };
    const Case cases[] = {
        {"a cache home that is a file",
         [](const fs::path& t) {
             Write(t / "cachefile", "x");
             return t / "cachefile";
         }},
        {"a file at the folder's name",
         [](const fs::path& t) {
             fs::create_directories(t / "c2");
             Write(t / "c2" / "nimbra", "x");
             return t / "c2";
         }},
        {"a folder at the file's name",
         [](const fs::path& t) {
             fs::create_directories(t / "c3" / "nimbra" / "artwork.png" / "inside");
             return t / "c3";
         }},
        {"a relative cache home", [](const fs::path&) { return fs::path("relative"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const app::ArtworkFile file = WriteArtworkFile(c.make(temp.path()), kPng);
        EXPECT_EQ(file.path, "");
        EXPECT_NE(file.refusal, "");
    }
    EXPECT_EQ(Names(temp.path() / "c3" / "nimbra"), std::vector<std::string>{"artwork.png"}) << "a temporary file was left";
    EXPECT_NE(WriteArtworkFile(temp.path(), {}).refusal, "") << "no picture";

    // A folder someone else made at the name (only root can make one here).
    if (geteuid() == 0) {
        fs::create_directories(temp.path() / "c4" / "nimbra");
        ASSERT_EQ(chown((temp.path() / "c4" / "nimbra").c_str(), 65534, 65534), 0);
        const app::ArtworkFile file = WriteArtworkFile(temp.path() / "c4", kPng);
        EXPECT_EQ(file.path, "");
        EXPECT_NE(file.refusal.find("another user"), std::string::npos) << file.refusal;
        EXPECT_TRUE(fs::is_empty(temp.path() / "c4" / "nimbra"));
    }
}

// Root writes through any mode, so the unwritable folder is tried as an
// ordinary user: in a child that drops to nobody when the test runs as root.
TEST(ArtworkFileTest, AnUnwritableFolderIsRefused) {
    TempFolder temp;
    const fs::path home = temp.path() / "cache";
    fs::create_directories(home / "nimbra");
    const uid_t user = geteuid() == 0 ? 65534 : geteuid();
    ASSERT_EQ(chown(temp.path().c_str(), user, user), 0);
    ASSERT_EQ(chown(home.c_str(), user, user), 0);
    ASSERT_EQ(chown((home / "nimbra").c_str(), user, user), 0);
    ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(3);
        if (chmod((home / "nimbra").c_str(), 0500) != 0) _exit(4);
        const app::ArtworkFile file = WriteArtworkFile(home, kPng);
        // Refused, its mode left alone (it is the user's own and private), nothing inside.
        struct stat st {};
        const bool ok = file.path.empty() && !file.refusal.empty() && stat((home / "nimbra").c_str(), &st) == 0 &&
                        (st.st_mode & 07777) == 0500 && fs::is_empty(home / "nimbra");
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ArtworkFileTest, TheUrlEncodesEveryByteButThePlainOnes) {
    EXPECT_EQ(app::FileUrlOf("/home/u/.cache/nimbra/artwork.png"), "file:///home/u/.cache/nimbra/artwork.png");
    EXPECT_EQ(app::FileUrlOf("/a b/%/#?/\xC3\xA9~_-"), "file:///a%20b/%25/%23%3F/%C3%A9~_-");
}

}  // namespace
