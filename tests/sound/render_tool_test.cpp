// nbtool render as a user meets it: its arguments refused before any work,
// and OUT.wav written whole or not at all, whatever happens meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "archive/temporary_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::NamesContaining;
using testing_support::WaitUntil;

const std::string kMark(archive::kTemporaryMark);
// A song of several minutes, which takes a few seconds to render.
const std::string kLongSong = std::string(NB_MODULE_FIXTURES) + "/dannyelf_ll.mo3";

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("nb-render-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(RenderTool, RefusesSecondsThatAreNotPositiveAndRatesThatAreNotWhole) {
    struct Case {
        std::string option, value, says;
    } cases[] = {
        {"--seconds", "abc", "--seconds takes a number of seconds above 0, not 'abc'"},
        {"--seconds", "0", "above 0, not '0'"},
        {"--seconds", "-3", "above 0, not '-3'"},
        {"--seconds", "2s", "above 0, not '2s'"},
        {"--seconds", "nan", "above 0, not 'nan'"},
        {"--seconds", "inf", "above 0, not 'inf'"},
        {"--seconds", "", "above 0, not ''"},
        {"--rate", "44100.5", "--rate takes a whole number of Hz, not '44100.5'"},
        {"--rate", "fast", "whole number of Hz, not 'fast'"},
        {"--rate", "48k", "whole number of Hz, not '48k'"},
        {"--rate", "99999999999", "whole number of Hz, not '99999999999'"},
    };
    const std::string wav = (dir / "out" / "x.wav").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " " + c.value);
        std::string output;
        int code = soundtest::RunCommand(std::string(NB_NBTOOL) + " render " + Quote(kLongSong) + " -o " + Quote(wav) +
                                             " " + c.option + " " + Quote(c.value) + " 2>&1",
                                         output);
        EXPECT_EQ(code, 2) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
    // Whole and positive values still render, a fraction of a second included.
    std::string output;
    EXPECT_EQ(soundtest::RunCommand(std::string(NB_NBTOOL) + " render " + Quote(kLongSong) + " -o " + Quote(wav) +
                                        " --seconds 0.25 --rate 22050",
                                    output),
              0)
        << output;
    soundtest::Wav rendered;
    ASSERT_TRUE(soundtest::ReadWav(wav, rendered));
    EXPECT_EQ(rendered.rate, 22050);
    EXPECT_NEAR(double(rendered.samples.size()) / (2 * 22050), 0.25, 0.1);
}

TEST_F(RenderTool, InterruptedRenderLeavesNoWav) {
    const fs::path wav = dir / "out" / "song.wav";
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ChildProcess tool({NB_NBTOOL, "render", kLongSong, "-o", wav.string()}, dir / "output.txt");
        // Signalled once the WAV is being written: its temporary file exists.
        ASSERT_TRUE(WaitUntil([&] { return !NamesContaining(dir / "out", kMark).empty(); }, 30.0)) << tool.Output();
        // Stopped while the signal is sent, so that it certainly comes in
        // the middle of the work, however busy the machine is.
        tool.Signal(SIGSTOP);
        ASSERT_FALSE(NamesContaining(dir / "out", kMark).empty()) << "finished before the signal";
        tool.Signal(signal);
        tool.Signal(SIGCONT);
        int status = tool.Wait(30.0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << tool.Output();
        EXPECT_TRUE(fs::is_empty(dir / "out")) << "left: " << fs::directory_iterator(dir / "out")->path();
    }
}

TEST_F(RenderTool, OutputIsReplacedNeverWrittenThrough) {
    // A link planted at the output's name and at the temporary names the
    // tool might have used: the WAV replaces the link at OUT, and the file
    // it pointed to keeps its bytes.
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "keep";
    const fs::path wav = dir / "out" / "song.wav";
    fs::create_symlink(victim, wav);
    fs::create_symlink(victim, dir / "out" / "song.wav.partial");
    fs::create_symlink(victim, dir / "out" / "song.wav.nbtool-partial");
    std::string output;
    ASSERT_EQ(soundtest::RunCommand(std::string(NB_NBTOOL) + " render " + Quote(kLongSong) + " -o " + Quote(wav.string()) +
                                        " --seconds 0.5",
                                    output),
              0)
        << output;
    EXPECT_FALSE(fs::is_symlink(wav));
    soundtest::Wav rendered;
    EXPECT_TRUE(soundtest::ReadWav(wav.string(), rendered));
    std::ifstream in(victim);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "keep");
    EXPECT_TRUE(NamesContaining(dir / "out", kMark).empty());

    // The song itself as OUT.wav: refused, the song untouched.
    fs::copy_file(kLongSong, dir / "song.mo3");
    EXPECT_EQ(soundtest::RunCommand(std::string(NB_NBTOOL) + " render " + Quote((dir / "song.mo3").string()) + " -o " +
                                        Quote((dir / "song.mo3").string()) + " 2>&1",
                                    output),
              1);
    EXPECT_NE(output.find("is the input being read; it is not written over"), std::string::npos) << output;
    EXPECT_EQ(fs::file_size(dir / "song.mo3"), fs::file_size(kLongSong));
}

}  // namespace
