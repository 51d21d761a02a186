// nbtool list / extract / test as a user meets them: exit codes, messages,
// and where extracted bytes may land.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
