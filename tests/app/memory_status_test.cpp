/*
 * Feeds fixed meminfo text through the parser and logger, then checks that a reading of the
 * running system is plausible.
 */
#include <gtest/gtest.h>

#include "app/core/memory_status.h"
#include "log_capture.h"

namespace {

TEST(MemoryStatusTest, FiguresAreLoggedInMillionsOfBytesTruncated) {
    const char* meminfo =
        "MemTotal:         262144 kB\n"
        "MemFree:          100000 kB\n"
        "MemAvailable:     999999 kB\n"
        "SwapCached:            0 kB\n"
        "SwapTotal:       1953124 kB\n"
        "SwapFree:              1 kB\n";
    app::MemoryStatus s = app::ParseMeminfo(meminfo);
    EXPECT_EQ(s.totalPhys, 268435456u);
    // MemAvailable wins over MemFree when both are present, even though it exceeds MemTotal here.
    EXPECT_EQ(s.availPhys, 999999u * 1024);
    EXPECT_EQ(s.totalPageFile, 1953124u * 1024);
    EXPECT_EQ(s.availPageFile, 1024u);
    testing_support::LogCapture captured;
    app::LogMemoryStatus(s);
    // Division by 1,000,000 drops the remainder: 999999 kB is 1023998976 bytes, logged as 1023
    // where rounding would give 1024, and 1024 bytes of swap log as 0.
    EXPECT_EQ(captured.Stop(),
              "Setup::totalRAM(268)\nSetup::freeRAM(1023)\nSetup::totalSWAP(1999)\nSetup::freeSWAP(0)\n");
}

TEST(MemoryStatusTest, OlderKernelsWithoutAvailableMemoryUseFreeMemory) {
    app::MemoryStatus s = app::ParseMeminfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n");
    EXPECT_EQ(s.availPhys, 1024u * 1024);
    // Absent swap lines leave the total at zero.
    EXPECT_EQ(s.totalPageFile, 0u);
}

TEST(MemoryStatusTest, TheSystemsFiguresAreRead) {
    app::MemoryStatus s = app::ReadMemoryStatus();
    EXPECT_GT(s.totalPhys, 0u);
    EXPECT_LE(s.availPhys, s.totalPhys);
}

}  // namespace
