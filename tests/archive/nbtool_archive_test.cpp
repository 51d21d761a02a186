// nbtool list / extract / test as a user meets them: exit codes, messages,
// and where extracted bytes may land.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "archive/temporary_file.h"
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
        {"extract a b c -o d", 2, "usage"},   // -o takes one member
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

    // The disk's own reader takes the whole path too, as its start-up check
    // does (its 259-byte limit is for member names).
    unsigned char* data = nullptr;
    uint32_t size = 7;
    ASSERT_EQ(archive::ExtractMember(&data, &size, "JPG/TEST.JPG", archivePath.c_str(), nullptr), 1);
    EXPECT_EQ(size, kJpegSize);
    std::free(data);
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

// ---- Temporary files, interruptions and inputs --------------------------------------

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Bytes that are not all alike, so that nothing packs them into nothing.
std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return bytes;
}

using testing_support::ChildProcess;
using testing_support::NamesContaining;
using testing_support::WaitUntil;

const std::string kTemporaryMark(archive::kTemporaryMark);

// Everything in `folder` but the names `expected`.
std::vector<std::string> Unexpected(const fs::path& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> extra;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
    }
    return extra;
}

TEST_F(NbtoolArchive, PlantedLinksAtTemporaryNamesAreNeverFollowed) {
    using namespace testing_support;
    fs::create_directories(dir / "outside");
    const fs::path victim = dir / "outside" / "victim";
    Write(victim, {'k', 'e', 'e', 'p'});
    Write(dir / "sub" / "a.rar", MakeArchive({Stored("a.txt", "the member's bytes\n")}));
    // The names the tool once used for its temporary files, each a link to the victim.
    for (const char* name : {"a.txt.nbtool-partial", "out.rar.partial", "a.txt.partial"})
        fs::create_symlink(victim, dir / "sub" / name);

    ToolRun extract = Nbtool("extract a.rar a.txt", dir / "sub");
    EXPECT_EQ(extract.code, 0) << extract.output;
    EXPECT_EQ(ReadText(dir / "sub" / "a.txt"), "the member's bytes\n");
    EXPECT_FALSE(fs::is_symlink(dir / "sub" / "a.txt"));
    // A wrong password once wrote garbage through the link.
    Write(dir / "sub" / "e.rar", {});
    ASSERT_EQ(Nbtool("pack e.rar a.txt -p right", dir / "sub").code, 0);
    ToolRun wrong = Nbtool("extract e.rar a.txt -p wrong", dir / "sub");
    EXPECT_EQ(wrong.code, 1) << wrong.output;
    ToolRun pack = Nbtool("pack out.rar a.txt", dir / "sub");
    EXPECT_EQ(pack.code, 0) << pack.output;
    EXPECT_EQ(Nbtool("test out.rar", dir / "sub").code, 0);

    EXPECT_EQ(ReadText(victim), "keep");
    for (const char* name : {"a.txt.nbtool-partial", "out.rar.partial", "a.txt.partial"})
        EXPECT_TRUE(fs::is_symlink(dir / "sub" / name)) << name;
    EXPECT_TRUE(NamesContaining(dir / "sub", kTemporaryMark).empty());
}

// The temporary name itself is random; here the names are given, each taken
// by a link (to a file and to nowhere) or a file until the last.
TEST_F(NbtoolArchive, TemporaryFileTakesOnlyAFreeName) {
    const fs::path victim = dir / "victim";
    Write(victim, {'k', 'e', 'e', 'p'});
    fs::create_symlink(victim, dir / "sub" / "t1");
    fs::create_symlink(dir / "absent", dir / "sub" / "t2");
    Write(dir / "sub" / "t3", {'o', 'l', 'd'});
    int next = 0;
    archive::TemporaryFile::NameSource names = [&](std::string_view target) {
        EXPECT_EQ(target, "out.bin");
        std::string name = "t";   // built step by step: GCC 12 warns wrongly about "t" + std::string
        name += std::to_string(++next);
        return name;
    };
    archive::TemporaryFile file;
    int error = 0;
    ASSERT_TRUE(file.Create((dir / "sub" / "out.bin").string(), error, names)) << error;
    EXPECT_EQ(file.name(), "t4");
    ASSERT_EQ(::write(file.fd(), "new", 3), 3);
    ASSERT_TRUE(file.Commit(error)) << error;
    EXPECT_EQ(ReadText(dir / "sub" / "out.bin"), "new");
    EXPECT_EQ(ReadText(victim), "keep");
    EXPECT_EQ(ReadText(dir / "sub" / "t3"), "old");
    EXPECT_FALSE(fs::exists(dir / "absent"));
    EXPECT_FALSE(fs::exists(dir / "sub" / "t4"));

    // The random names: beside the target, marked, and cut to fit a file name.
    archive::TemporaryFile other;
    ASSERT_TRUE(other.Create((dir / "sub" / std::string(250, 'n')).string(), error)) << error;
    EXPECT_EQ(other.name().size(), 255u);
    EXPECT_NE(other.name().find(kTemporaryMark), std::string::npos);
    const std::string made = other.name();
    EXPECT_TRUE(fs::exists(dir / "sub" / made));
    other.Discard();
    EXPECT_FALSE(fs::exists(dir / "sub" / made));
}

// A member big enough that the tool is still writing it when the signal comes.
constexpr size_t kBigSize = 48u << 20;

TEST_F(NbtoolArchive, InterruptedExtractAndPackLeaveNothing) {
    using namespace testing_support;
    Write(dir / "big.rar", MakeArchive({Stored("big.bin", Noise(kBigSize, 7))}));
    Write(dir / "sub" / "big.bin", std::vector<uint8_t>(kBigSize, 0x5a));
    struct Case {
        std::vector<std::string> args;
        int signal;
        fs::path output;
    } cases[] = {
        {{"extract", (dir / "big.rar").string(), "big.bin", "-o", (dir / "sub" / "x.bin").string()}, SIGINT, dir / "sub" / "x.bin"},
        {{"extract", (dir / "big.rar").string(), "big.bin", "-o", (dir / "sub" / "x.bin").string()}, SIGTERM, dir / "sub" / "x.bin"},
        {{"pack", (dir / "sub" / "x.rar").string(), "big.bin", "--method", "fast"}, SIGINT, dir / "sub" / "x.rar"},
        {{"pack", (dir / "sub" / "x.rar").string(), "big.bin", "--method", "fast"}, SIGTERM, dir / "sub" / "x.rar"},
        {{"pack", (dir / "sub" / "x.rar").string(), "big.bin", "--method", "fast"}, SIGHUP, dir / "sub" / "x.rar"},
    };
    // Pack takes its input names as given, relative to the current folder.
    fs::current_path(dir / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " with signal " + std::to_string(c.signal));
        std::vector<std::string> argv = {NB_NBTOOL};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess tool(argv, dir / "output.txt");
        ASSERT_TRUE(WaitUntil([&] { return !NamesContaining(dir / "sub", kTemporaryMark).empty(); }, 30.0))
            << tool.Output();
        // Stopped while the signal is sent, so that it certainly comes in
        // the middle of the work, however busy the machine is.
        tool.Signal(SIGSTOP);
        ASSERT_FALSE(NamesContaining(dir / "sub", kTemporaryMark).empty()) << "finished before the signal";
        tool.Signal(c.signal);
        tool.Signal(SIGCONT);
        int status = tool.Wait(30.0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << tool.Output();
        EXPECT_FALSE(fs::exists(c.output));
        EXPECT_EQ(Unexpected(dir / "sub", {"big.bin"}), std::vector<std::string>{});
    }
    fs::current_path(fs::temp_directory_path());
}

TEST_F(NbtoolArchive, PackTakesOnlyRegularFiles) {
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    // Pack names its inputs relative to the current folder. A time limit:
    // an open that waits for a FIFO's writer never returns.
    for (const char* input : {"pipe", "folder"}) {
        SCOPED_TRACE(input);
        fs::current_path(dir);
        ChildProcess tool({NB_NBTOOL, "pack", "out.rar", input}, dir / "sub" / "output.txt");
        int status = tool.Wait(20.0);
        ASSERT_NE(status, -1) << "nbtool pack waited on " << input;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(tool.Output().find("cannot read '" + std::string(input) + "': not a regular file"), std::string::npos)
            << tool.Output();
        EXPECT_FALSE(fs::exists(dir / "out.rar"));
    }
    EXPECT_TRUE(NamesContaining(dir, kTemporaryMark).empty());
    fs::current_path(fs::temp_directory_path());
}

// Named as the archive, a FIFO or a folder is refused by every reading
// command at once. A time limit: an open that waits for a FIFO's writer
// never returns.
TEST_F(NbtoolArchive, ArchiveThatIsNoRegularFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((dir / "pipe.rar").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.rar");
    for (const char* archivePath : {"pipe.rar", "folder.rar"}) {
        for (std::vector<std::string> command : {std::vector<std::string>{"list"}, {"test"}, {"extract", "x"},
                                                 {"extract", "-d", "out"}}) {
            std::vector<std::string> argv = {NB_NBTOOL, command[0], (dir / archivePath).string()};
            argv.insert(argv.end(), command.begin() + 1, command.end());
            SCOPED_TRACE(std::string(archivePath) + " " + command[0]);
            ChildProcess tool(argv, dir / "sub" / "output.txt");
            int status = tool.Wait(60.0);
            ASSERT_NE(status, -1) << "nbtool waited on " << archivePath;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
            EXPECT_NE(tool.Output().find(archivePath + std::string("': not a regular file")), std::string::npos)
                << tool.Output();
        }
    }
}

TEST_F(NbtoolArchive, FileChangedWhilePackedGivesNoArchive) {
    fs::current_path(dir);
    const std::string noise = Noise(32u << 20, 3);
    Write(dir / "first.bin", std::vector<uint8_t>(noise.begin(), noise.end()));
    Write(dir / "out.rar", {'o', 'l', 'd'});
    // The file changes before it is opened (while the big first member is
    // packed), or while it is read. The packer is stopped while the test
    // looks where it is and makes the change, so that the moment is certain.
    // A solid archive reads each file once (no second, stored reading).
    struct Case {
        std::vector<std::string> inputs;
        bool whileRead;
    } cases[] = {{{"first.bin", "grows.bin"}, false}, {{"grows.bin"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.whileRead ? "while read" : "before it is opened");
        Write(dir / "grows.bin", std::vector<uint8_t>(noise.begin(), noise.end()));
        std::vector<std::string> argv = {NB_NBTOOL, "pack", "out.rar", "--method", "fast", "--solid"};
        argv.insert(argv.end(), c.inputs.begin(), c.inputs.end());
        ChildProcess tool(argv, dir / "sub" / "output.txt");
        ASSERT_TRUE(WaitUntil(
            [&] {
                auto names = NamesContaining(dir, kTemporaryMark);
                std::error_code error;
                return !names.empty() && fs::file_size(dir / names[0], error) >= (1u << 20) && !error;
            },
            60.0))
            << tool.Output();
        tool.Signal(SIGSTOP);
        const long long offset = testing_support::ReadOffset(tool.pid(), dir / "grows.bin");
        if (c.whileRead) {
            ASSERT_GT(offset, 0);
            ASSERT_LT(offset, (long long)noise.size());
        } else {
            ASSERT_EQ(offset, -1);
        }
        {
            std::ofstream grow(dir / "grows.bin", std::ios::binary | std::ios::app);
            grow << "more";
        }
        tool.Signal(SIGCONT);
        int status = tool.Wait(120.0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << tool.Output();
        EXPECT_NE(tool.Output().find("'grows.bin' changed while it was being packed; no archive was written"),
                  std::string::npos) << tool.Output();
        EXPECT_TRUE(ReadText(dir / "out.rar") == "old") << "the archive was replaced";
        EXPECT_TRUE(NamesContaining(dir, kTemporaryMark).empty());
    }
    fs::current_path(fs::temp_directory_path());
}

TEST_F(NbtoolArchive, OutputThatIsAnInputIsRefused) {
    using namespace testing_support;
    const std::vector<uint8_t> original = MakeArchive({Stored("a.txt", "member")});
    Write(dir / "a.rar", original);
    fs::create_symlink(dir / "a.rar", dir / "link.rar");
    fs::create_hard_link(dir / "a.rar", dir / "hard.rar");
    for (const char* output : {"a.rar", "link.rar", "hard.rar"}) {
        ToolRun r = Nbtool("extract a.rar a.txt -o " + std::string(output));
        EXPECT_EQ(r.code, 1) << output << "\n" << r.output;
        EXPECT_NE(r.output.find("is the archive being read; it is not written over"), std::string::npos) << r.output;
    }
    ToolRun self = Nbtool("pack a.rar a.rar");
    EXPECT_EQ(self.code, 1) << self.output;
    EXPECT_NE(self.output.find("input 'a.rar' is the output archive 'a.rar' itself"), std::string::npos) << self.output;
    ToolRun linked = Nbtool("pack hard.rar a.rar");
    EXPECT_EQ(linked.code, 1) << linked.output;
    std::string bytes = ReadText(dir / "a.rar");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), original);
    EXPECT_TRUE(fs::is_symlink(dir / "link.rar"));

    // A file at the name the archive's temporary file once had is an input
    // like any other, packed whole and left as it was.
    Write(dir / "x.dat.partial", {'i', 'n', 'p', 'u', 't'});
    ToolRun old = Nbtool("pack x.dat x.dat.partial");
    EXPECT_EQ(old.code, 0) << old.output;
    EXPECT_NE(old.output.find("packed 1 member, 5 bytes"), std::string::npos) << old.output;
    EXPECT_EQ(ReadText(dir / "x.dat.partial"), "input");
    ToolRun back = Nbtool("extract x.dat x.dat.partial -o back.txt");
    EXPECT_EQ(back.code, 0) << back.output;
    EXPECT_EQ(ReadText(dir / "back.txt"), "input");
}

// ---- What nbtool says -------------------------------------------------------------

TEST_F(NbtoolArchive, NamesAreEscapedWhereverTheyArePrinted) {
    using namespace testing_support;
    // ESC sequences that set the title and clear the screen, BEL, a newline
    // that forges a line, a C1 control (U+009B, CSI) and a byte that is no
    // UTF-8; an é that is a plain letter.
    const std::string hostile = "t\x1b]0;pwned\x07\x1b[2J\nOK    forged\xc2\x9b\xff\xc3\xa9.txt";
    const std::string shown = "t\\033]0;pwned\\a\\033[2J\\nOK    forged\\302\\233\\377\xc3\xa9.txt";
    const std::string content = "bytes \x1b[2J as they are\n";
    Write(dir / "h.rar", MakeArchive({Stored(hostile, content)}));
    const std::string quotedName = Quoted(hostile);
    struct Case {
        std::string args;
        int code;
    } cases[] = {
        {"list h.rar", 0},
        {"test h.rar", 0},
        {"extract h.rar " + quotedName + " -o out.txt", 0},
        {"extract h.rar " + quotedName, 0},
        {"extract h.rar " + Quoted(hostile + "x"), 1},   // no such member: the message names it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun r = Nbtool(c.args);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(shown), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find_first_of("\x1b\x07\xff"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("\nOK    forged"), std::string::npos) << r.output;
    }
    EXPECT_EQ(ReadText(dir / "out.txt"), content);
    EXPECT_EQ(ReadText(dir / hostile), content);   // the file itself keeps its name
    // With -o -, the report on standard error is escaped and the member's
    // own bytes on standard output are untouched.
    fs::path raw = dir / "raw.bin", report = dir / "report.txt";
    ASSERT_EQ(std::system(("cd " + Quoted(dir.string()) + " && " + Quoted(NB_NBTOOL) + " extract h.rar " + quotedName +
                           " -o - > " + Quoted(raw.string()) + " 2>" + Quoted(report.string()))
                              .c_str()),
              0);
    EXPECT_EQ(ReadText(raw), content);
    EXPECT_NE(ReadText(report).find(shown + " -> standard output"), std::string::npos) << ReadText(report);
}

TEST_F(NbtoolArchive, ReportThatCannotBeWrittenIsAFailure) {
    const fs::path errors = dir / "errors.txt";
    for (const std::string& args : {"list '" + kRarDir + "Rar2.rar'", "test '" + kRarDir + "Rar2.rar'",
                                    std::string("--version"), std::string("--help")}) {
        int status = std::system((Quoted(NB_NBTOOL) + " " + args + " >/dev/full 2>" + Quoted(errors.string())).c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << args << "\n" << status;
        EXPECT_NE(ReadText(errors).find("nbtool: cannot write the report to standard output: No space left on device"),
                  std::string::npos) << args << "\n" << ReadText(errors);
    }
}

TEST_F(NbtoolArchive, TruncatedArchiveIsNamedWithItsOffsetAndLoss) {
    const std::string first = Noise(3000, 1), second = Noise(200000, 2);
    Write(dir / "one.bin", std::vector<uint8_t>(first.begin(), first.end()));
    Write(dir / "two.bin", std::vector<uint8_t>(second.begin(), second.end()));
    for (const char* options : {"--method store", "--method fast -p secret", "--method best --solid -p secret"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(Nbtool("pack whole.rar one.bin two.bin " + std::string(options)).code, 0);
        const std::string whole = ReadText(dir / "whole.rar");
        archive::Listing blocks = archive::ListArchive((dir / "whole.rar").c_str());
        ASSERT_EQ(blocks.blocks.size(), 2u);
        // Cut inside the second member's data, then inside its header.
        struct Cut {
            size_t at;
            bool inHeader;
        } cuts[] = {{whole.size() / 2, false}, {size_t(blocks.blocks[1].offset) + 10, true}};
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.at);
            std::string bytes = whole.substr(0, cut.at);
            Write(dir / "cut.rar", std::vector<uint8_t>(bytes.begin(), bytes.end()));
            const std::string says = "'cut.rar' is truncated at byte " + std::to_string(cut.at) + ", inside the block at byte ";
            ToolRun list = Nbtool("list cut.rar");
            EXPECT_EQ(list.code, 1) << list.output;
            EXPECT_NE(list.output.find(says), std::string::npos) << list.output;
            EXPECT_NE(list.output.find("1 member lost"), std::string::npos) << list.output;
            EXPECT_EQ(list.output.find("two.bin") != std::string::npos, !cut.inHeader) << list.output;
            ToolRun test = Nbtool("test cut.rar -p secret");
            EXPECT_EQ(test.code, 1) << test.output;
            EXPECT_NE(test.output.find("OK    one.bin"), std::string::npos) << test.output;
            EXPECT_NE(test.output.find(says), std::string::npos) << test.output;
            EXPECT_NE(test.output.find("1 member lost"), std::string::npos) << test.output;
            EXPECT_EQ(test.output.find("password"), std::string::npos) << test.output;
            if (!cut.inHeader) {
                EXPECT_NE(test.output.find("FAIL  two.bin: is cut short: damaged data, as the archive is truncated at byte " +
                                           std::to_string(cut.at)),
                          std::string::npos) << test.output;
            }
        }
    }
}

TEST_F(NbtoolArchive, NamesLongerThanTheDisksLimitExtract) {
    using namespace testing_support;
    // Two names alike in their first 259 bytes: only whole names tell them apart.
    const std::string stem = std::string(240, 'd') + "/" + std::string(30, 'e');
    const std::string first = stem + "/first.txt", second = stem + "/second.txt";
    ASSERT_GT(first.size(), archive::kMaxPathLength);
    std::vector<uint8_t> bytes = MakeArchive({Stored(first, "one"), Stored(second, "two")});
    Write(dir / "long.rar", bytes);
    ToolRun list = Nbtool("list long.rar");
    EXPECT_EQ(list.code, 0) << list.output;
    EXPECT_NE(list.output.find(first), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(second), std::string::npos) << list.output;
    ToolRun test = Nbtool("test long.rar");
    EXPECT_EQ(test.code, 0) << test.output;
    EXPECT_NE(test.output.find("2 members ok, 0 failed"), std::string::npos) << test.output;
    EXPECT_EQ(Nbtool("extract long.rar " + Quoted(first)).code, 0);
    EXPECT_EQ(ReadText(dir / "first.txt"), "one");
    ToolRun r = Nbtool("extract long.rar " + Quoted(second));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(ReadText(dir / "second.txt"), "two");
    // The disk's own reader keeps its limit: both names end for it at byte 259.
    EXPECT_EQ(ExtractFrom(bytes, second.c_str()).bytes, (std::vector<uint8_t>{'o', 'n', 'e'}));
}

TEST_F(NbtoolArchive, OnePasswordRuleForEveryCommand) {
    const std::string tooLong(255, 'p'), longest(254, 'p');
    Write(dir / "a.txt", {'a'});
    fs::copy_file(std::string(NB_SHARED_DIR) + "/fixtures/modules/area1-game2.mod", dir / "song.mod");
    const std::string rule = "nbtool: the password must be 1 to 254 bytes without NUL\n";
    for (const std::string command :
         {"pack p.rar a.txt", "list p.rar", "test p.rar", "extract p.rar a.txt", "info song.mod --archive p.rar",
          "render song.mod --archive p.rar -o out.wav"}) {
        ToolRun r = Nbtool(command + " -p " + tooLong);
        EXPECT_EQ(r.code, 2) << command << "\n" << r.output;
        EXPECT_EQ(r.output, rule) << command;
    }
    EXPECT_EQ(Unexpected(dir, {"a.txt", "song.mod", "output.txt", "sub"}), std::vector<std::string>{});
    ASSERT_EQ(Nbtool("pack p.rar a.txt -p " + longest).code, 0);
    ToolRun r = Nbtool("extract p.rar a.txt -o back.txt -p " + longest);
    EXPECT_EQ(r.code, 0) << r.output;
}

TEST_F(NbtoolArchive, VersionIsTheBuildsVersion) {
    ToolRun r = Nbtool("--version");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, std::string("nbtool ") + NB_VERSION + "\n");
}


// ---- Extracting many members under a folder ----------------------------------------

// Every regular file under `root`, as paths relative to it with '/'.
std::vector<std::string> FilesUnder(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() || entry.is_symlink()) files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Each name that would land outside the folder is refused with its own line
// (escaped), while the members beside it come out; nothing appears outside.
TEST_F(NbtoolArchive, TreeRefusesNamesThatLeaveTheFolderOneByOne) {
    using namespace testing_support;
    struct Case {
        std::string name;
        std::string says;   // empty: extracted, to its own path
    } cases[] = {
        {"..\\..\\evil.txt", "a '..' in its path"},
        {"a/../../up.txt", "a '..' in its path"},
        {"deep\\..", "a '..' in its path"},
        {"/etc/abs.txt", "an absolute path"},
        {"\\abs2.txt", "an absolute path"},
        {"C:\\drive.txt", "a drive letter"},
        {"c:drive2.txt", "a drive letter"},
        {"x\x1b[2J\\..\\..\\esc.txt", "a '..' in its path"},
        {"ok\\inside.txt", ""},
        {"ok/./also..inside.txt", ""},
        {"top.txt", ""},
    };
    std::vector<Member> members;
    for (const Case& c : cases) members.push_back(Stored(c.name, "bytes of " + c.name));
    Write(dir / "climb.rar", MakeArchive(members));
    fs::create_directories(dir / "sub" / "out");

    ToolRun r = Nbtool("extract ../climb.rar -d out", dir / "sub");
    EXPECT_EQ(r.code, 1) << r.output;
    for (const Case& c : cases) {
        if (c.says.empty()) continue;
        EXPECT_NE(r.output.find(c.says + " would leave the output folder"), std::string::npos) << c.name;
    }
    EXPECT_NE(r.output.find("member 'x\\033[2J\\..\\..\\esc.txt' refused"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    EXPECT_EQ(FilesUnder(dir / "sub" / "out"),
              (std::vector<std::string>{"ok/also..inside.txt", "ok/inside.txt", "top.txt"}));
    EXPECT_EQ(ReadText(dir / "sub" / "out" / "ok" / "inside.txt"), "bytes of ok\\inside.txt");
    EXPECT_EQ(FilesUnder(dir), (std::vector<std::string>{"climb.rar", "output.txt", "sub/out/ok/also..inside.txt",
                                                         "sub/out/ok/inside.txt", "sub/out/top.txt"}));
}

// A symbolic link planted where the archive's folder goes, at the first
// level or deeper, is never followed: the member is refused and nothing
// lands where the link points.
TEST_F(NbtoolArchive, TreeNeverFollowsAPlantedFolderLink) {
    using namespace testing_support;
    Write(dir / "a.rar", MakeArchive({Stored("docs\\note.txt", "note"), Stored("a\\b\\deep.txt", "deep"),
                                      Stored("plain.txt", "plain")}));
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "out" / "a");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "docs");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "a" / "b");

    ToolRun r = Nbtool("extract a.rar -d out");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("member 'docs\\note.txt' not written: its folder 'docs' cannot be used"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("member 'a\\b\\deep.txt' not written: its folder 'b' cannot be used"), std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(ReadText(dir / "out" / "plain.txt"), "plain");
    EXPECT_TRUE(fs::is_symlink(dir / "out" / "docs"));
}

// An existing file is kept, with a line and exit code 1, unless --overwrite
// is given; then it is replaced, and a link at the name is replaced itself,
// never written through.
TEST_F(NbtoolArchive, TreeKeepsExistingFilesUnlessOverwriteIsGiven) {
    using namespace testing_support;
    Write(dir / "a.rar", MakeArchive({Stored("x.txt", "new x"), Stored("y.txt", "new y"), Stored("z.txt", "new z")}));
    fs::create_directories(dir / "out");
    Write(dir / "out" / "x.txt", {'o', 'l', 'd'});
    Write(dir / "victim", {'k', 'e', 'e', 'p'});
    fs::create_symlink(dir / "victim", dir / "out" / "y.txt");

    ToolRun kept = Nbtool("extract a.rar -d out");
    EXPECT_EQ(kept.code, 1) << kept.output;
    EXPECT_NE(kept.output.find("member 'x.txt' kept: the file exists (--overwrite replaces it)"), std::string::npos)
        << kept.output;
    EXPECT_NE(kept.output.find("member 'y.txt' kept"), std::string::npos) << kept.output;
    EXPECT_EQ(ReadText(dir / "out" / "x.txt"), "old");
    EXPECT_EQ(ReadText(dir / "out" / "z.txt"), "new z");

    ToolRun replaced = Nbtool("extract a.rar x.txt y.txt -d out --overwrite");
    EXPECT_EQ(replaced.code, 0) << replaced.output;
    EXPECT_EQ(ReadText(dir / "out" / "x.txt"), "new x");
    EXPECT_FALSE(fs::is_symlink(dir / "out" / "y.txt"));
    EXPECT_EQ(ReadText(dir / "out" / "y.txt"), "new y");
    EXPECT_EQ(ReadText(dir / "victim"), "keep");
    EXPECT_TRUE(NamesContaining(dir / "out", kTemporaryMark).empty());
}

// The header's DOS time becomes the file's modification time, and a Unix
// archiver's mode its permission bits, without set-user, set-group or sticky
// bits whatever the header says. A folder entry makes its folder. The times
// differ from member to member in the second, the minute, the hour and the
// year, and one returns to an earlier minute, so that no member takes the
// time of the one before it.
TEST_F(NbtoolArchive, TreeSetsTheHeadersTimeAndNoSpecialModeBits) {
    using namespace testing_support;
    struct Case {
        const char* name;
        uint8_t hostOs;
        uint32_t attributes;
        mode_t expected;     // under umask 022
        uint32_t dosTime;
        time_t utcSeconds;   // the same in UTC
    } cases[] = {
        {"setuid", 3, 0104755, 0755, 0x52cf6daf, 1623764730},   // 2021-06-15 13:45:30
        {"setgid", 3, 0102750, 0750, 0x52cf6ddd, 1623764818},   // 2021-06-15 13:46:58
        {"sticky", 3, 0101777, 0755, 0x52cf75af, 1623768330},   // 2021-06-15 14:45:30
        {"plain", 3, 0100640, 0640, 0x279fbf7d, 946684798},     // 1999-12-31 23:59:58
        {"dos", 0, 0x20, 0644, 0x52cf6da0, 1623764700},         // 2021-06-15 13:45:00; DOS attributes are no mode
    };
    std::vector<Member> members;
    for (const Case& c : cases) {
        Member m = Stored(c.name, c.name);
        m.hostOs = c.hostOs;
        m.attributes = c.attributes;
        m.fileTime = c.dosTime;
        members.push_back(m);
    }
    Member folder = Stored("made\\folder", "");
    folder.flags = uint16_t(archive::kLongBlock | archive::kFileDirectory);
    members.push_back(folder);
    Write(dir / "modes.rar", MakeArchive(members));

    const int code = std::system(("cd " + Quoted(dir.string()) + " && umask 022 && TZ=UTC " + Quoted(NB_NBTOOL) +
                                  " extract modes.rar -d out > report.txt 2>&1")
                                     .c_str());
    ASSERT_TRUE(WIFEXITED(code));
    EXPECT_EQ(WEXITSTATUS(code), 0) << ReadText(dir / "report.txt");
    for (const Case& c : cases) {
        struct stat info {};
        ASSERT_EQ(::stat((dir / "out" / c.name).c_str(), &info), 0) << c.name;
        EXPECT_EQ(info.st_mode & 07777, c.expected) << c.name;
        EXPECT_EQ(info.st_mtim.tv_sec, c.utcSeconds) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(dir / "out" / "made" / "folder"));
}

// Members come out in their own folders whatever order the archive gives
// them in: back and forth between folders, deeper and back to the top.
TEST_F(NbtoolArchive, TreePutsEachMemberInItsOwnFolderWhateverTheOrder) {
    using namespace testing_support;
    const std::vector<std::string> names = {"a\\1.txt", "b\\2.txt", "a\\3.txt",  "a\\c\\4.txt",
                                            "5.txt",    "a\\c\\6.txt", "b\\c\\7.txt", "a\\8.txt"};
    std::vector<Member> members;
    for (const std::string& name : names) members.push_back(Stored(name, "bytes of " + name));
    Write(dir / "order.rar", MakeArchive(members));

    ToolRun r = Nbtool("extract order.rar -d out");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(FilesUnder(dir / "out"), (std::vector<std::string>{"5.txt", "a/1.txt", "a/3.txt", "a/8.txt", "a/c/4.txt",
                                                                 "a/c/6.txt", "b/2.txt", "b/c/7.txt"}));
    EXPECT_EQ(ReadText(dir / "out" / "a" / "c" / "6.txt"), "bytes of a\\c\\6.txt");
    EXPECT_EQ(ReadText(dir / "out" / "b" / "c" / "7.txt"), "bytes of b\\c\\7.txt");
}

// The exit code tells whether every member came out whole: one damaged
// member (a wrong CRC-32) gives 1 and leaves no file of its own, while the
// members around it come out; a member asked for that is not there also
// gives 1; a missing option value is a usage error.
TEST_F(NbtoolArchive, TreeExitCodeSaysWhetherEveryMemberCameOutWhole) {
    using namespace testing_support;
    Member damaged = Stored("two.txt", "second");
    damaged.crc ^= 1;
    Write(dir / "one-bad.rar", MakeArchive({Stored("one.txt", "first"), damaged, Stored("three.txt", "third")}));
    Write(dir / "good.rar", MakeArchive({Stored("one.txt", "first"), Stored("three.txt", "third")}));

    ToolRun bad = Nbtool("extract one-bad.rar -d bad");
    EXPECT_EQ(bad.code, 1) << bad.output;
    EXPECT_NE(bad.output.find("member 'two.txt' CRC-32 mismatch"), std::string::npos) << bad.output;
    EXPECT_EQ(FilesUnder(dir / "bad"), (std::vector<std::string>{"one.txt", "three.txt"}));

    struct Case {
        std::string args;
        int code;
    } cases[] = {
        {"extract good.rar -d all", 0},
        {"extract good.rar one.txt THREE.TXT -d some", 0},
        {"extract good.rar one.txt four.txt -d missing", 1},
        {"extract good.rar -d", 2},
        {"extract good.rar one.txt three.txt -o x", 2},
    };
    for (const Case& c : cases) {
        ToolRun r = Nbtool(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
    }
    EXPECT_EQ(FilesUnder(dir / "all"), (std::vector<std::string>{"one.txt", "three.txt"}));
    EXPECT_EQ(FilesUnder(dir / "some"), (std::vector<std::string>{"one.txt", "three.txt"}));

    // A member that an earlier name already answers to (case and separators
    // aside) is passed over with a line, as the reader never reaches it.
    Write(dir / "twice.rar", MakeArchive({Stored("d/one.txt", "first"), Stored("D\\ONE.TXT", "second")}));
    ToolRun twice = Nbtool("extract twice.rar -d twice");
    EXPECT_EQ(twice.code, 0) << twice.output;
    EXPECT_NE(twice.output.find("skipped 'D\\ONE.TXT': an earlier member has the same name"), std::string::npos)
        << twice.output;
    EXPECT_EQ(FilesUnder(dir / "twice"), (std::vector<std::string>{"d/one.txt"}));
    EXPECT_EQ(ReadText(dir / "twice" / "d" / "one.txt"), "first");
}

}  // namespace
