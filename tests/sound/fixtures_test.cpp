// Real modules nobody in this project wrote, through nbtool render and info:
// every one loads, plays a good stretch of sound and ends.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "resources/assets.h"
#include "sound/module_info.h"
#include "sound/sound_system.h"
#include "sound/sound_system_testing.h"
#include "xm/module_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Takes the regular files directly in the fixture directory, without descending into
// subdirectories, and leaves out Markdown files. Whatever else is put there is rendered as a
// module by the test below. The sort fixes the order, since directory_iterator promises none.
std::vector<fs::path> ModuleFixtures() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(NB_MODULE_FIXTURES))
        if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Single quotes keep the shell from splitting or expanding a path with spaces or special
// characters. The text itself must hold no single quote, as that would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Root mean square of the interleaved samples in [first, last), both channels together, with 32768
// as 1.0: a constant 328 gives about 0.01. Indices past the end add nothing to the sum but still
// count in the divisor, so a short buffer reads quieter. An empty range gives 0, and last must not
// be below first, because the unsigned difference would wrap.
double RmsOf(const std::vector<int16_t>& s, size_t first, size_t last) {
    double sum = 0.0;
    for (size_t i = first; i < last && i < s.size(); ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(std::max<size_t>(1, last - first))) / 32768.0;
}

TEST(SoundFixtures, EveryModuleRendersTenSecondsOfSoundAndEnds) {
    auto files = ModuleFixtures();
    // Without a minimum count, an empty directory would pass with nothing checked.
    ASSERT_GE(files.size(), 7u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string wavPath = soundtest::TempPath(file.filename().string() + ".wav");
        std::string output;
        int code = soundtest::RunCommand(std::string(NB_NBTOOL) + " render " + Quote(file.string()) + " -o " +
                                             Quote(wavPath),
                                         output);
        ASSERT_EQ(code, 0) << output;
        EXPECT_NE(output.find("the song ended after"), std::string::npos) << output;
        soundtest::Wav wav;
        ASSERT_TRUE(soundtest::ReadWav(wavPath, wav));
        EXPECT_EQ(wav.rate, 44100);
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.bits, 16);
        // Two samples a frame, so ten seconds are 882000 samples.
        const size_t tenSeconds = 10 * 44100 * 2;
        ASSERT_GE(wav.samples.size(), tenSeconds);
        EXPECT_GT(RmsOf(wav.samples, 0, tenSeconds), 0.01);   // louder than -40 dBFS
        // Sound all along, not a blip: most seconds of the first ten carry some.
        int audible = 0;
        // One second is 88200 interleaved samples: s = 3 covers 264600 up to 352800. Each
        // comparison adds 1 when that second is louder than -60 dBFS.
        for (size_t s = 0; s < 10; ++s) audible += RmsOf(wav.samples, s * 88200, (s + 1) * 88200) > 0.001;
        EXPECT_GE(audible, 8);
        fs::remove(wavPath);
    }
}

// The first fixture is named .mod but must be reported as xm, so the extension can't have decided.
// For the mo3, both the container and the format of the song inside it must be named.
TEST(SoundFixtures, InfoReadsTheDataNotTheName) {
    std::string output;
    ASSERT_EQ(soundtest::RunCommand(std::string(NB_NBTOOL) + " info " +
                                        Quote(std::string(NB_MODULE_FIXTURES) + "/area1-game2.mod"),
                                    output),
              0);
    EXPECT_NE(output.find("(xm)"), std::string::npos) << output;
    EXPECT_NE(output.find("channels:"), std::string::npos);
    ASSERT_EQ(soundtest::RunCommand(std::string(NB_NBTOOL) + " info " +
                                        Quote(std::string(NB_MODULE_FIXTURES) + "/QD-ANOTH.mo3"),
                                    output),
              0);
    EXPECT_NE(output.find("(mo3)"), std::string::npos) << output;
    EXPECT_NE(output.find("song (xm)"), std::string::npos) << output;
    EXPECT_NE(output.find("Another worlds"), std::string::npos) << output;
    // A text file is no module, so info must exit with 1.
    EXPECT_EQ(soundtest::RunCommand(std::string(NB_NBTOOL) + " info " + Quote(std::string(NB_MODULE_FIXTURES) + "/MANIFEST.md") + " 2>&1", output), 1);
}

// A member of an archive renders exactly like the same bytes from a file;
// the reverb adds a tail after the song.
TEST(SoundFixtures, RenderTakesArchiveMembersAndAddsTheReverbTail) {
    xm::TestModuleOptions o;
    o.seconds = 1.0;
    o.frequencyHz = 500;
    auto module = xm::BuildTestModule(o);
    std::string modPath = soundtest::TempPath("tone.xm");
    std::string rarPath = soundtest::TempPath("tone.rar");
    soundtest::WriteFile(modPath, module);
    soundtest::WriteFile(rarPath, soundtest::StoredRar({{"music/tone.xm", module}}));
    std::string out, tool = std::string(NB_NBTOOL) + " render ";
    ASSERT_EQ(soundtest::RunCommand(tool + Quote(modPath) + " -o " + Quote(modPath + ".wav") + " --rate 22050", out), 0)
        << out;
    // With --archive, the first argument names a member inside the archive instead of a file on
    // disk.
    ASSERT_EQ(soundtest::RunCommand(tool + "music/tone.xm --archive " + Quote(rarPath) + " -o " +
                                        Quote(rarPath + ".wav") + " --rate 22050",
                                    out),
              0)
        << out;
    soundtest::Wav a, b, wet;
    ASSERT_TRUE(soundtest::ReadWav(modPath + ".wav", a));
    ASSERT_TRUE(soundtest::ReadWav(rarPath + ".wav", b));
    EXPECT_EQ(a.rate, 22050);
    EXPECT_EQ(a.samples, b.samples);
    // Samples over two channels and the rate give seconds, so 35280 to 52920 samples pass.
    EXPECT_NEAR(double(a.samples.size()) / (2 * 22050), 1.0, 0.2);

    // Overwrites the dry WAV, which is already held in a. Without --rate the figures below count
    // at 44100.
    ASSERT_EQ(soundtest::RunCommand(tool + Quote(modPath) + " -o " + Quote(modPath + ".wav") + " --reverb", out), 0);
    ASSERT_TRUE(soundtest::ReadWav(modPath + ".wav", wet));
    // More than four seconds of output from a song of about one second; the rest is tail.
    EXPECT_GT(wet.samples.size(), size_t(2 * 44100 * 4));
    // The window is the third second, samples 176400 to 264600.
    EXPECT_GT(RmsOf(wet.samples, 2 * 44100 * 2, 2 * 44100 * 3), 0.0001) << "still ringing a second after the song";

    // Bad arguments exit with 2, unlike the 1 that info gives for a file it can't read as a
    // module.
    EXPECT_EQ(soundtest::RunCommand(tool + Quote(modPath) + " -o x.wav --seconds 2 --rate 5 2>&1", out), 2);
    EXPECT_EQ(soundtest::RunCommand(tool + Quote(modPath) + " 2>&1", out), 2) << "no output path";
}


// nbtool render promises the module as the disk plays it: the same flags and
// the same room. The disk's own sound system, playing the module as track 0
// of its bank, must give the WAV's samples exactly, chunk for chunk as the
// tool renders them.
TEST(SoundFixtures, RenderGivesTheSamplesTheDiskPlays) {
    const std::string song = std::string(NB_MODULE_FIXTURES) + "/gd-giirm.s3m";
    const std::string bank = soundtest::TempPath("disk-bank.rar");
    soundtest::WriteFile(bank, soundtest::StoredRar({{resources::kTracks[0].member, soundtest::ReadFixture("gd-giirm.s3m")}}));
    constexpr int kRate = 44100;
    constexpr size_t kSeconds = 2, kChunk = 4096;   // the tool's chunk
    for (bool reverb : {false, true}) {
        SCOPED_TRACE(reverb ? "reverb" : "plain");
        const std::string wavPath = soundtest::TempPath(reverb ? "disk-wet.wav" : "disk-dry.wav");
        std::string output;
        ASSERT_EQ(soundtest::RunCommand(std::string(NB_NBTOOL) + " render " + Quote(song) + " -o " + Quote(wavPath) +
                                            " --seconds " + std::to_string(kSeconds) + (reverb ? " --reverb" : ""),
                                        output),
                  0)
            << output;
        soundtest::Wav wav;
        ASSERT_TRUE(soundtest::ReadWav(wavPath, wav));
        // The comparison loop at the end is bounded by played alone, so it relies on the WAV
        // having its full 176400 samples.
        ASSERT_EQ(wav.samples.size(), 2 * kSeconds * kRate);

        // A new system for each pass, so no reverb or playback state carries over. In offline mode
        // the test pulls the mix itself.
        sound::SoundSystem disk(sound::SoundSystem::Mode::Offline);
        resources::AssetSource assets(bank.c_str(), "");
        ASSERT_TRUE(disk.InitSound(0, kRate, reverb ? sound::kSoundFlagReverb : 0, assets));
        // The bank holds only track 0's member, and InitSound's success doesn't show that this one
        // loaded.
        ASSERT_NE(disk.tracks()[0].music, 0u);
        ASSERT_TRUE(disk.StartFirstTrack());
        std::vector<int16_t> played;
        // Counts frames, not samples: 88200 frames make 21 chunks of 4096 and a last one of 2184.
        for (size_t done = 0; done < kSeconds * kRate;) {
            const size_t n = std::min(kChunk, kSeconds * kRate - done);
            std::vector<float> mix = soundtest::RenderFrames(sound::SoundSystemTesting::Output(disk), n);
            std::vector<int16_t> pcm(mix.size());
            // Compared as 16-bit integers, the form the WAV stores, so equality can be exact.
            sound::output::ToPcm16(mix, pcm);
            played.insert(played.end(), pcm.begin(), pcm.end());
            done += n;
        }
        // Finding the first mismatch gives a failure a position: sample 1001 is the second channel
        // of frame 500.
        size_t firstDifference = 0;
        while (firstDifference < played.size() && played[firstDifference] == wav.samples[firstDifference]) ++firstDifference;
        EXPECT_EQ(firstDifference, played.size()) << "the WAV departs from the disk's sound at sample " << firstDifference;
    }
}

}  // namespace
