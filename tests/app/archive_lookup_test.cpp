// Where nb.dat is looked for without --archive: the order of the places, the
// XDG defaults and rules, and the first existing file winning, in temporary
// folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/archive_lookup.h"

namespace {

namespace fs = std::filesystem;
using app::LookupPlaces;
using Strings = std::vector<std::string>;

// Checks the search for the archive in three stages: the ordered list ArchiveCandidates builds
// from given places, the file FindArchive picks from such a list on a real disk, and the places
// read from the running process. The first stage compares only strings; the second works in a
// temporary tree that the fixture makes the current folder, because the first candidate is a
// relative name.
TEST(ArchiveLookup, OrderWithTheXdgDefaults) {
    LookupPlaces places{"/opt/nimbra/bin", "/home/ann", "", ""};
    EXPECT_EQ(app::ArchiveCandidates(places),
              (Strings{"nb.dat", "/opt/nimbra/bin/nb.dat", "/home/ann/.local/share/nimbra/nb.dat",
                       "/usr/local/share/nimbra/nb.dat", "/usr/share/nimbra/nb.dat", "/opt/nimbra/share/nimbra/nb.dat"}));
}

TEST(ArchiveLookup, XdgVariablesReplaceTheDefaultsAndRelativeEntriesAreIgnored) {
    // Of the four entries in the list, the relative and the empty one drop out, and /b/ loses its
    // trailing slash. The last candidate, under /usr/share, comes from the program's folder: the
    // share folder beside /usr/games.
    LookupPlaces places{"/usr/games", "/home/ann", "/data/home", "/a:relative/dir::/b/"};
    EXPECT_EQ(app::ArchiveCandidates(places),
              (Strings{"nb.dat", "/usr/games/nb.dat", "/data/home/nimbra/nb.dat", "/a/nimbra/nb.dat",
                       "/b/nimbra/nb.dat", "/usr/share/nimbra/nb.dat"}));
    // A relative data home is dropped without falling back to the one under home, and an empty
    // program folder removes both candidates derived from it.
    places.xdgDataHome = "relative/home";
    places.executableDir = "";
    EXPECT_EQ(app::ArchiveCandidates(places), (Strings{"nb.dat", "/a/nimbra/nb.dat", "/b/nimbra/nb.dat"}));
}

class ArchiveLookupOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps concurrent runs apart, and a leftover tree under the same name is
        // removed first.
        root_ = fs::temp_directory_path() / ("nb_lookup_" + std::to_string(getpid()));
        fs::remove_all(root_);
        for (const char* dir : {"cwd", "prefix/bin", "home", "d1", "d2"}) fs::create_directories(root_ / dir);
        previous_ = fs::current_path();
        fs::current_path(root_ / "cwd");
        places_ = {(root_ / "prefix/bin").string(), (root_ / "home").string(), "",
                   (root_ / "d1").string() + ":" + (root_ / "d2").string()};
    }
    void TearDown() override {
        // The process has to leave the tree before it is deleted, or later tests would start in a
        // folder that is gone.
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    std::string Put(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "archive";
        return path.string();
    }

    fs::path root_, previous_;
    LookupPlaces places_;
};

TEST_F(ArchiveLookupOnDisk, FirstExistingFileWinsInOrder) {
    EXPECT_EQ(app::FindArchive(places_), "nb.dat") << "nothing anywhere: the current folder's name, as always";
    fs::create_directories(root_ / "prefix/bin/nb.dat");   // a folder of that name is no archive
    EXPECT_EQ(app::FindArchive(places_), "nb.dat");
    // Each place found, then shadowed by the one before it.
    std::string found = Put(root_ / "prefix/share/nimbra/nb.dat");
    EXPECT_EQ(app::FindArchive(places_), found);
    EXPECT_EQ(app::FindArchive(places_), found);
    // Runs from the lowest priority to the highest, so each new file must win over those already
    // there.
    for (const char* place : {"d2/nimbra/nb.dat", "d1/nimbra/nb.dat", "home/.local/share/nimbra/nb.dat"}) {
        found = Put(root_ / place);
        EXPECT_EQ(app::FindArchive(places_), found) << place;
    }
    places_.xdgDataHome = (root_ / "xdghome").string();
    EXPECT_EQ(app::FindArchive(places_), (root_ / "d1/nimbra/nb.dat").string()) << "XDG_DATA_HOME replaces ~/.local/share";
    // The folder made earlier occupies this name and has to go before a file can be written there.
    fs::remove(root_ / "prefix/bin/nb.dat");
    EXPECT_EQ(app::FindArchive(places_), Put(root_ / "prefix/bin/nb.dat")) << "beside the program";
    Put(root_ / "cwd/nb.dat");
    EXPECT_EQ(app::FindArchive(places_), "nb.dat") << "the current folder first";
}

TEST(ArchiveLookup, PlacesOfTheProcessComeFromItsExecutableAndEnvironment) {
    ASSERT_EQ(setenv("XDG_DATA_HOME", "/xdg/home", 1), 0);
    ASSERT_EQ(unsetenv("XDG_DATA_DIRS"), 0);
    const LookupPlaces places = app::LookupPlacesOfProcess();
    EXPECT_EQ(places.executableDir, fs::read_symlink("/proc/self/exe").parent_path().string());
    EXPECT_EQ(places.xdgDataHome, "/xdg/home");
    // An unset variable stays empty here; the default folders come in only when ArchiveCandidates
    // builds its list.
    EXPECT_EQ(places.xdgDataDirs, "");
    EXPECT_EQ(places.home, std::getenv("HOME") ? std::getenv("HOME") : "");
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
