// The memory figures logged at start-up.
#pragma once

#include <cstdint>
#include <string_view>

namespace app {

struct MemoryStatus {
    uint64_t totalPhys = 0;        // bytes
    uint64_t availPhys = 0;
    uint64_t totalPageFile = 0;    // swap
    uint64_t availPageFile = 0;
};

// From the text of /proc/meminfo (values in kB).
MemoryStatus ParseMeminfo(std::string_view text);
MemoryStatus ReadMemoryStatus();

// Logs "Setup::totalRAM(%d)" and the three others, in units of 1000000 bytes.
void LogMemoryStatus(const MemoryStatus& status);

}  // namespace app
