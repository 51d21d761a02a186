// Reading one member of an archive for a user: find it, extract it, check
// its CRC-32, and say in plain words what is wrong when something is.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "archive/archive.h"

namespace nbtool {

// A buffer from ExtractMember, released with free().
struct Buffer {
    unsigned char* data = nullptr;
    uint32_t size = 0;
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data); }
};

// The first file block whose name compares equal to `name`, as ExtractMember finds it.
const archive::BlockInfo* FindMember(const archive::Listing& listing, const std::string& name);

// Why the archive as a whole cannot be used, or nothing.
std::optional<std::string> ArchiveProblem(const archive::Listing& listing, const std::string& path);

struct Outcome {
    bool ok = false;
    std::string problem;   // when not ok: what is wrong, to follow the member's name
};

// Extracts `member` into `out` and checks its size and CRC-32.
Outcome ExtractChecked(const std::string& archivePath, const archive::BlockInfo& member, const char* password,
                       Buffer& out);

}  // namespace nbtool
