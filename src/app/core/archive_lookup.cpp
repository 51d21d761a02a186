/*
 * Builds the ordered list of paths where the archive may lie and picks the first that is a regular
 * file. What depends on the process is read once into a LookupPlaces; the list is then worked out
 * from that value alone, and only the final choice looks at the disk.
 */
#include "app/core/archive_lookup.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDataSubfolder = "nimbra";
constexpr const char* kDefaultDataDirs = "/usr/local/share:/usr/share";

// An unset variable gives a null pointer, from which no string may be built; it comes out the same
// as an empty one.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string InDataFolder(const fs::path& base) { return (base / kDataSubfolder / resources::kArchiveName).string(); }

// The XDG rules: a relative path in these variables is invalid and ignored;
// an unset or empty variable takes its default.
void AddXdgCandidates(const LookupPlaces& places, std::vector<std::string>& out) {
    fs::path dataHome = places.xdgDataHome;
    // A relative XDG_DATA_HOME is dropped, not replaced by this default. With HOME empty too, the
    // path stays empty, is not absolute and adds nothing.
    if (places.xdgDataHome.empty() && !places.home.empty()) dataHome = fs::path(places.home) / ".local/share";
    if (dataHome.is_absolute()) out.push_back(InDataFolder(dataHome));

    std::string_view dirs = places.xdgDataDirs.empty() ? std::string_view(kDefaultDataDirs) : places.xdgDataDirs;
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        // Without a colon the count is npos and the whole rest is taken. "/a::b:/c" gives "/a",
        // "", "b" and "/c", of which only "/a" and "/c" are kept.
        const fs::path dir(dirs.substr(0, colon));
        if (dir.is_absolute()) out.push_back(InDataFolder(dir));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
}

}  // namespace

LookupPlaces LookupPlacesOfProcess() {
    LookupPlaces places;
    std::error_code error;
    // On Linux this link names the running binary. The error code form does not throw on a failed
    // read; the folder then stays empty and its two candidates are left out.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) places.executableDir = executable.parent_path().string();
    places.home = Environment("HOME");
    places.xdgDataHome = Environment("XDG_DATA_HOME");
    places.xdgDataDirs = Environment("XDG_DATA_DIRS");
    return places;
}

std::vector<std::string> ArchiveCandidates(const LookupPlaces& places) {
    std::vector<std::string> out{resources::kArchiveName};
    const fs::path executableDir = places.executableDir;
    if (!places.executableDir.empty()) out.push_back((executableDir / resources::kArchiveName).string());
    AddXdgCandidates(places, out);
    // An installation under any other prefix (a staging folder, /opt/...):
    // bin/nimbra finds share/nimbra/nb.dat.
    if (!places.executableDir.empty()) out.push_back(InDataFolder(executableDir.parent_path() / "share"));
    return out;
}

std::string FindArchive(const LookupPlaces& places) {
    for (const std::string& candidate : ArchiveCandidates(places)) {
        std::error_code error;
        // A folder of that name does not count, and a place that cannot be examined is passed over
        // instead of throwing.
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    return resources::kArchiveName;
}

}  // namespace app
