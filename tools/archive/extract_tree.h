// nbtool extract of many members at once: each member under a folder, its
// own folders recreated there, never anywhere outside it.
#pragma once

#include <string>
#include <vector>

namespace nbtool {

struct TreeOptions {
    std::string archivePath;
    std::vector<std::string> members;   // empty: every member
    std::string folder = ".";
    bool overwrite = false;
    const char* password = nullptr;
};

// Extracts the members and returns the exit code: 0 when every member came
// out whole, 1 otherwise (a name refused, a file kept, a member damaged or
// missing, the archive unreadable).
int ExtractTree(const TreeOptions& options);

// Why a member's name cannot be placed under the output folder, or empty
// when it can; `parts` then holds its components, "." and empty ones left out.
std::string RefusedName(const std::string& name, std::vector<std::string>& parts);

}  // namespace nbtool
