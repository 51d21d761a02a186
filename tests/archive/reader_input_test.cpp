// How the reader takes its archive file: the path whole, however long, and
// only a regular file (through links), never waiting on anything else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "archive/archive.h"
#include "archive/reader.h"
#include "archive_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

class ReaderInput : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("nb-reader-input-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path dir;
};

// The member's text as ExtractMember gives it, or "(refused)".
std::string Load(const fs::path& archivePath, const char* member) {
    unsigned char* data = nullptr;
    uint32_t size = 0;
    if (archive::ExtractMember(&data, &size, member, archivePath.c_str(), nullptr) != 1) return "(refused)";
    std::string text(reinterpret_cast<char*>(data), size);
    std::free(data);
    return text;
}

std::string LoadWithin(const fs::path& archivePath, const char* member) {
    archive::BoundedExtraction e = archive::ExtractMemberWithin(member, archivePath.c_str(), nullptr, 1024);
    if (e.refusal != archive::Refusal::None) return "(refused)";
    return std::string(reinterpret_cast<const char*>(e.buffer.data.get()), e.buffer.size);
}

// An archive path past 259 bytes is opened whole, as the start-up check
// opens it. A file at the path's first 259 bytes, which a cut path would
// name, must not be read instead.
TEST_F(ReaderInput, LongArchivePathIsTakenWhole) {
    fs::path deep = dir;
    while (deep.string().size() < 200) deep /= std::string(30, 'd');
    fs::create_directories(deep);
    const fs::path archivePath = deep / (std::string(120, 'a') + ".rar");
    ASSERT_GT(archivePath.string().size(), archive::kMaxPathLength);
    const fs::path cutPath = archivePath.string().substr(0, archive::kMaxPathLength);
    ASSERT_EQ(cutPath.parent_path(), deep);   // the cut lies inside the file's own name
    Write(archivePath, MakeArchive({Stored("m.txt", "the whole path")}));
    Write(cutPath, MakeArchive({Stored("m.txt", "the cut path")}));

    EXPECT_EQ(Load(archivePath, "m.txt"), "the whole path");
    EXPECT_EQ(LoadWithin(archivePath, "m.txt"), "the whole path");
    archive::Listing listing = archive::ListArchive(archivePath.c_str());
    ASSERT_EQ(listing.status, archive::ListStatus::Ok);
    EXPECT_EQ(listing.fileSize, fs::file_size(archivePath));
}

// Every load, each in a child process that a watchdog kills: a load that
// waits on a FIFO for a writer fails the test instead of hanging it. The
// child's exit code has one bit per load that did not come out as expected.
int LoadsInAChild(const fs::path& archivePath, bool readable) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int wrong = 0;
        const bool loaded = Load(archivePath, "m.txt") == "in the archive";
        if (loaded != readable) wrong |= 1;
        if ((LoadWithin(archivePath, "m.txt") == "in the archive") != readable) wrong |= 2;
        const archive::Listing listing = archive::ListArchive(archivePath.c_str());
        if ((listing.status == archive::ListStatus::Ok) != readable) wrong |= 4;
        if (!readable && listing.status != archive::ListStatus::CannotOpen) wrong |= 8;
        archive::BufferSink sink;
        const archive::StreamResult streamed = archive::StreamMember(archivePath, "m.txt", nullptr, sink);
        if ((streamed.refusal == archive::Refusal::None) != readable) wrong |= 16;
        struct Nothing : archive::MemberVisitor {
            archive::MemberSink* Begin(const archive::BlockInfo&) override { return nullptr; }
            void End(const archive::BlockInfo&, const archive::StreamResult&) override {}
        } nothing;
        const archive::ListStatus walked = archive::StreamEveryMember(archivePath, nullptr, nothing);
        if ((walked == archive::ListStatus::Ok) != readable) wrong |= 32;
        ::_exit(wrong);
    }
    // A generous watchdog against a hang, not a measure of speed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 256;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

TEST_F(ReaderInput, OnlyARegularFileIsReadAndNothingIsWaitedOn) {
    Write(dir / "real.rar", MakeArchive({Stored("m.txt", "in the archive")}));
    ASSERT_EQ(::mkfifo((dir / "fifo.rar").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.rar");
    fs::create_symlink(dir / "real.rar", dir / "link-to-real.rar");
    fs::create_symlink(dir / "fifo.rar", dir / "link-to-fifo.rar");
    struct Case {
        const char* name;
        bool readable;
    } cases[] = {
        {"real.rar", true},
        {"link-to-real.rar", true},   // a link to the archive is followed
        {"fifo.rar", false},
        {"link-to-fifo.rar", false},
        {"folder.rar", false},
        {"missing.rar", false},
    };
    for (const Case& c : cases) {
        const int wrong = LoadsInAChild(dir / c.name, c.readable);
        EXPECT_NE(wrong, -1) << c.name << ": a load was still waiting after a minute";
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

}  // namespace

namespace {

// Reads and seeks anywhere in a file give its bytes, whatever the read-ahead
// buffer held before: inside it, across its end, backwards, a little and far
// past it, longer than it, and past the end of the file. Each step is
// checked against the file's own bytes.
TEST_F(ReaderInput, ReadsGiveTheFilesBytesWhereverTheyFall) {
    std::vector<uint8_t> bytes(300000);
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 24);
    }
    Write(dir / "bytes", bytes);

    struct Step {
        int64_t seek;    // -1: go on from where the last read ended
        size_t count;
    } steps[] = {
        {0, 7},       {-1, 100},     {10, 100},   {0, 70000},   {65530, 20}, {-1, 4090},
        {200000, 5000}, {204000, 3000}, {230000, 10}, {100, 65536}, {-1, 200000}, {299990, 100},
        {400000, 10}, {1, 299999},   {5, 3},      {4, 3},       {150000, 1}, {149999, 3},
    };
    archive::ArchiveInput input;
    ASSERT_TRUE(input.OpenFile((dir / "bytes").c_str()));
    EXPECT_EQ(input.Size(), int64_t(bytes.size()));
    int64_t at = 0;
    for (const Step& step : steps) {
        if (step.seek >= 0) {
            input.Seek(step.seek);
            at = step.seek;
        }
        SCOPED_TRACE(std::to_string(at) + " + " + std::to_string(step.count));
        std::vector<uint8_t> got(step.count, 0xEE);
        const size_t n = input.Read(got.data(), got.size());
        const size_t expected = at >= int64_t(bytes.size()) ? 0 : std::min(step.count, bytes.size() - size_t(at));
        ASSERT_EQ(n, expected);
        const auto from = bytes.begin() + std::ptrdiff_t(std::min<int64_t>(at, int64_t(bytes.size())));
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::ptrdiff_t(n), from));
        at += int64_t(n);
        EXPECT_EQ(input.Tell(), at);
    }
    // A long walk of small reads, one after another, from an odd place.
    input.Seek(3);
    std::vector<uint8_t> walked;
    std::array<uint8_t, 301> piece{};
    for (size_t n; (n = input.Read(piece.data(), piece.size())) > 0;)
        walked.insert(walked.end(), piece.begin(), piece.begin() + std::ptrdiff_t(n));
    EXPECT_TRUE(walked == std::vector<uint8_t>(bytes.begin() + 3, bytes.end()));
}

}  // namespace
