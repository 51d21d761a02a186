/*
 * Takes the system's memory figures from /proc/meminfo to the log. ReadMemoryStatus hands the
 * whole text to ParseMeminfo, which looks up each field by its key and keeps bytes;
 * LogMemoryStatus cuts them to whole millions.
 */
#include "app/core/memory_status.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include "log/log.h"

namespace app {

using logging::Log;

namespace {

// The value of "Key:   1234 kB" in bytes, or 0 when the key is missing.
uint64_t FieldBytes(std::string_view text, std::string_view key) {
    size_t pos = 0;
    while ((pos = text.find(key, pos)) != std::string_view::npos) {
        // A hit counts only at a line start and right before a colon; otherwise the search goes on
        // behind it.
        const bool lineStart = pos == 0 || text[pos - 1] == '\n';
        const size_t colon = pos + key.size();
        if (lineStart && colon < text.size() && text[colon] == ':') {
            size_t i = colon + 1;
            while (i < text.size() && text[i] == ' ') ++i;
            uint64_t kb = 0;
            // Without digits kb stays 0; "1234 kB" gives 1234 * 1024 = 1263616 bytes.
            std::from_chars(text.data() + i, text.data() + text.size(), kb);
            return kb * 1024;
        }
        pos = colon;
    }
    return 0;
}

unsigned InMillions(uint64_t bytes) { return unsigned(bytes / 1000000u); }

}  // namespace

MemoryStatus ParseMeminfo(std::string_view text) {
    MemoryStatus s;
    s.totalPhys = FieldBytes(text, "MemTotal");
    s.availPhys = FieldBytes(text, "MemAvailable");
    // Zero means missing or really 0; MemFree stands in for both.
    if (s.availPhys == 0) s.availPhys = FieldBytes(text, "MemFree");
    s.totalPageFile = FieldBytes(text, "SwapTotal");
    s.availPageFile = FieldBytes(text, "SwapFree");
    return s;
}

MemoryStatus ReadMemoryStatus() {
    std::ifstream in("/proc/meminfo");
    // If the file cannot be opened, the text stays empty and all four figures are 0.
    std::stringstream text;
    text << in.rdbuf();
    return ParseMeminfo(text.str());
}

void LogMemoryStatus(const MemoryStatus& s) {
    Log("Setup::totalRAM(%u)", InMillions(s.totalPhys));
    Log("Setup::freeRAM(%u)", InMillions(s.availPhys));
    Log("Setup::totalSWAP(%u)", InMillions(s.totalPageFile));
    Log("Setup::freeSWAP(%u)", InMillions(s.availPageFile));
}

}  // namespace app
