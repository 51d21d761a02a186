// Where nb.dat is found when the command line names none: the current folder
// first (where the disk has always read it from), then beside the program,
// then the installed data folders of the XDG base directory rules, then the
// data folder of the installation the program itself runs from.
#pragma once

#include <string>
#include <vector>

#include "resources/assets.h"

namespace app {

// What the lookup depends on, read from the process by LookupPlacesOfProcess
// and given by hand in tests. Empty strings stand for unset variables.
struct LookupPlaces {
    std::string executableDir;   // folder of the running program, empty when unknown
    std::string home;            // $HOME
    std::string xdgDataHome;     // $XDG_DATA_HOME
    std::string xdgDataDirs;     // $XDG_DATA_DIRS
};

LookupPlaces LookupPlacesOfProcess();

// Every place looked at, in order; the first is always "nb.dat".
std::vector<std::string> ArchiveCandidates(const LookupPlaces& places);

// The first candidate that is a file, or "nb.dat" when none is (the disk then
// starts without its assets, as it always has without an archive).
std::string FindArchive(const LookupPlaces& places);

}  // namespace app
