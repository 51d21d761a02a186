// nbtool list / extract / test as a user meets them: exit codes, messages,
// and where extracted bytes may land.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.h"

namespace {

namespace fs = std::filesystem;
const std::string kRarDir = std::string(NB_SHARED_DIR) + "/fixtures/rar/";

struct ToolRun {
    int code;
    std::string output;
};

class NbtoolArchive : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("nbtool-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
    }
    void TearDown() override { fs::remove_all(dir); }

    ToolRun Nbtool(const std::string& args, const fs::path& cwd = {}) {
        fs::path out = dir / "output.txt";
        std::string command = "cd '" + (cwd.empty() ? dir : cwd).string() + "' && '" + NB_NBTOOL + "' " + args +
                              " > '" + out.string() + "' 2>&1";
        int status = std::system(command.c_str());
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
    }

    void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }

    fs::path dir;
};

TEST_F(NbtoolArchive, TestReportsEveryMember) {
    ToolRun ok = Nbtool("test '" + kRarDir + "test_v2.rar'");
    EXPECT_EQ(ok.code, 0) << ok.output;
    EXPECT_NE(ok.output.find("7 members ok, 0 failed"), std::string::npos) << ok.output;

    ToolRun old = Nbtool("test '" + kRarDir + "rar15-comment.rar'");
    EXPECT_EQ(old.code, 1);
    EXPECT_NE(old.output.find("FAIL  FILE1.TXT: is compressed with the RAR 1.x algorithm"), std::string::npos) << old.output;
    EXPECT_NE(old.output.find("OK    FILE2.TXT"), std::string::npos) << old.output;

    ToolRun encrypted = Nbtool("test '" + kRarDir + "rar202-comment-psw.rar' -p password");
    EXPECT_EQ(encrypted.code, 0) << encrypted.output;
}

TEST_F(NbtoolArchive, ExtractChecksAndExplains) {
    struct Case {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"extract '" + kRarDir + "Rar2.rar' 'JPG/TEST.JPG' -o picture.jpg", 0, "CRC-32 088814e3 ok"},
        {"extract '" + kRarDir + "Rar2.rar' nothing.here", 1, "has no member 'nothing.here'"},
        {"extract '" + kRarDir + "rar20-password-stored.rar' SECRET.TXT", 1, "is encrypted: give its password with -p"},
        {"extract '" + kRarDir + "rar20-password-stored.rar' SECRET.TXT -p wrong", 1, "wrong password or damaged data"},
        {"extract '" + kRarDir + "MANIFEST.md' x", 1, "is not a RAR archive"},
        {"extract '" + (dir / "absent.rar").string() + "' x", 1, "cannot read"},
        {"extract '" + kRarDir + "hostile/h06-truncated-stored.rar' member.txt", 1, "damaged data"},
        {"extract", 2, "usage: nbtool extract"},
        {"extract a b c", 2, "usage"},
        {"list", 2, "usage: nbtool list"},
        {"frobnicate", 2, "unknown command"},
        {"extract --help", 0, "usage: nbtool extract"},
    };
    for (const Case& c : cases) {
        ToolRun r = Nbtool(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
    EXPECT_EQ(fs::file_size(dir / "picture.jpg"), 40372u);
    // Failures leave nothing behind.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_TRUE(entry.path().filename() == "picture.jpg" || entry.path().filename() == "output.txt" ||
                    entry.path().filename() == "sub")
            << entry.path();
}

TEST_F(NbtoolArchive, ExtractNeverClimbsOutOfTheFolder) {
    using namespace testing_support;
    Write(dir / "climb.rar", MakeArchive({Stored("..\\..\\evil.txt", "evil"), Stored("/etc/abs.txt", "abs")}));
    ToolRun r = Nbtool("extract ../climb.rar '..\\..\\evil.txt'", dir / "sub");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "sub" / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    r = Nbtool("extract ../climb.rar /etc/abs.txt", dir / "sub");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "sub" / "abs.txt"));
}

TEST_F(NbtoolArchive, ListShowsBlocksAndMarks) {
    ToolRun r = Nbtool("list '" + kRarDir + "rar2-unix-owner.rar'");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("file.txt"), std::string::npos);
    EXPECT_NE(r.output.find("(sub-block)"), std::string::npos);
    ToolRun solid = Nbtool("list '" + kRarDir + "test_v2solid5.rar'");
    EXPECT_NE(solid.output.find("(solid)"), std::string::npos);
    EXPECT_NE(solid.output.find("S-  p5_solid.bin"), std::string::npos) << solid.output;
}

// ---- Outputs that are not regular files ------------------------------------------

// In single quotes for the shell (built step by step: GCC 12 warns
// wrongly about "'" + std::string).
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    quoted += text;
    quoted += "'";
    return quoted;
}

const std::string kJpeg = Quoted(kRarDir + "Rar2.rar") + " 'JPG/TEST.JPG'";
constexpr size_t kJpegSize = 40372;
constexpr uint32_t kJpegCrc = 0x088814e3;

// Reads `fd` until `wanted` bytes came or nothing came for two seconds.
std::vector<uint8_t> ReadAvailable(int fd, size_t wanted) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    while (bytes.size() < wanted) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

TEST_F(NbtoolArchive, FifoReceivesTheBytesAndStaysAFifo) {
    fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> received;
    std::thread reader([&] {
        int fd = ::open(fifo.c_str(), O_RDONLY);
        if (fd < 0) return;
        received = ReadAvailable(fd, kJpegSize + 1);   // until the writer closes
        ::close(fd);
    });
    ToolRun r = Nbtool("extract " + kJpeg + " -o '" + fifo.string() + "'");
    reader.join();
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(received.size(), kJpegSize);
    EXPECT_EQ(archive::Crc32(received), kJpegCrc);
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_FALSE(fs::exists(fifo.string() + ".nbtool-partial"));
}

TEST_F(NbtoolArchive, TerminalDeviceIsWrittenInPlace) {
    // A pseudo-terminal stands in for /dev/null and its kind: a character
    // device the tool must open, not replace.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::string device = ::ptsname(master);
    int slave = ::open(device.c_str(), O_RDWR | O_NOCTTY);   // raw, so bytes pass unchanged
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);

    using namespace testing_support;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of the member\n";
    Write(dir / "t.rar", MakeArchive({Stored("t.txt", text)}));
    std::vector<uint8_t> received;
    std::thread reader([&] { received = ReadAvailable(master, text.size()); });
    ToolRun r = Nbtool("extract t.rar t.txt -o '" + device + "'");
    reader.join();
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(std::string(received.begin(), received.end()), text);
    struct stat info {};
    ASSERT_EQ(::stat(device.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    ::close(slave);
    ::close(master);
}

TEST_F(NbtoolArchive, DashWritesTheMemberToStandardOutput) {
    fs::path report = dir / "report.txt";
    std::string command = Quoted(NB_NBTOOL) + " extract " + kJpeg + " -o - 2>" + Quoted(report.string());
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<uint8_t> received = ReadAvailable(::fileno(pipe), kJpegSize + 1);
    int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(received.size(), kJpegSize);
    EXPECT_EQ(archive::Crc32(received), kJpegCrc);
    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("-> standard output (40372 bytes, CRC-32 088814e3 ok)"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "-"));
}

// ---- Paths and passwords ----------------------------------------------------------

TEST_F(NbtoolArchive, ArchivePathLongerThanTheDisksLimit) {
    fs::path deep = dir;
    while (deep.string().size() < 280) deep /= std::string(40, 'd');
    fs::create_directories(deep);
    fs::path archivePath = deep / "archive-with-a-long-path.rar";
    ASSERT_GE(archivePath.string().size(), 300u);
    fs::copy_file(kRarDir + "Rar2.rar", archivePath);
    const std::string quoted = Quoted(archivePath.string());
    ToolRun list = Nbtool("list " + quoted);
    EXPECT_EQ(list.code, 0) << list.output;
    ToolRun test = Nbtool("test " + quoted);
    EXPECT_EQ(test.code, 0) << test.output;
    ToolRun extract = Nbtool("extract " + quoted + " JPG/TEST.JPG -o picture.jpg");
    EXPECT_EQ(extract.code, 0) << extract.output;
    EXPECT_EQ(fs::file_size(dir / "picture.jpg"), kJpegSize);

    // The disk's own reader keeps its 259-character limit.
    unsigned char* data = nullptr;
    uint32_t size = 7;
    EXPECT_EQ(archive::ExtractMember(&data, &size, "JPG/TEST.JPG", archivePath.c_str(), nullptr), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(NbtoolArchive, EmptyPasswordMeansNoPasswordOnEveryCommand) {
    const std::string secret = "'" + kRarDir + "rar20-password-stored.rar' SECRET.TXT";
    fs::copy_file(std::string(NB_SHARED_DIR) + "/fixtures/modules/area1-game2.mod", dir / "song.mod");
    ToolRun pack = Nbtool("pack -p '' plain.rar song.mod");
    ASSERT_EQ(pack.code, 0) << pack.output;
    struct Case {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"list plain.rar -p ''", 0, "--  song.mod"},   // packed without encryption
        {"test plain.rar -p ''", 0, "1 member ok"},
        {"extract plain.rar song.mod -p '' -o out.mod", 0, "ok)"},
        {"info song.mod --archive plain.rar -p ''", 0, "channels:"},
        {"render song.mod --archive plain.rar -p '' -o out.wav --seconds 0.1", 0, "rendered"},
        // On an encrypted member the empty password is no password.
        {"extract " + secret + " -p ''", 1, "is encrypted: give its password with -p"},
        {"test '" + kRarDir + "rar20-password-stored.rar' -p ''", 1, "is encrypted: give its password"},
        {"pack -p", 2, "usage: nbtool pack"},
    };
    for (const Case& c : cases) {
        ToolRun r = Nbtool(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
    for (const char* command : {"list", "extract", "test", "pack", "render", "info"}) {
        ToolRun help = Nbtool(std::string(command) + " --help");
        EXPECT_NE(help.output.find("-p \"\" means no password"), std::string::npos) << command << "\n" << help.output;
    }
}

}  // namespace
