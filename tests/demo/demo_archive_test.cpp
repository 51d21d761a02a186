// `nbtool demo --quick` makes a whole nb.dat; every member must come back out
// of it the way the disk reads it: through ExtractMember with the archive
// password, pictures decodable at the size the disk shows them, songs
// playable by the sound output, with bass the player can light up with.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "resources/assets.h"
#include "sound/output.h"

namespace {

namespace fs = std::filesystem;

using resources::Picture;

// Pictures drawn over other pictures must carry alpha.
bool SeeThrough(Picture p) {
    // A picture not named here falls to the default and is tested for its size alone, so a new
    // overlay picture must join this list to have its alpha checked.
    switch (p) {
    case Picture::Strip1: case Picture::Strip2: case Picture::Cursor: case Picture::StopPressed:
    case Picture::PlayPressed: case Picture::PreviousPressed: case Picture::NextPressed: return true;
    default: return false;
    }
}

// While ok is false, bytes stays empty, so readers check ok before they use the bytes.
struct Extracted {
    bool ok = false;
    std::vector<uint8_t> bytes;
};

Extracted Extract(const std::string& archivePath, const char* member, const char* password) {
    unsigned char* raw = nullptr;
    uint32_t size = 0;
    const int result = archive::ExtractMember(&raw, &size, member, archivePath.c_str(), password);
    // The buffer gets its owner before the result is looked at, so it is freed on every path, also
    // when the call reports failure after allocating.
    std::unique_ptr<unsigned char, archive::FreeDeleter> data(raw);
    Extracted e;
    // Success takes both a result of 1 and a buffer; copying from a null pointer below would be
    // undefined.
    e.ok = result == 1 && data;
    if (e.ok) e.bytes.assign(data.get(), data.get() + size);
    return e;
}

// A file that can't be opened gives an empty vector, which shows up as a mismatch when it is
// compared with a member that has bytes.
std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Image {
    int width = 0, height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> rgba;
    // Rows lie one after another with four bytes a pixel, alpha last. With width 10, the pixel at
    // 3,2 has its alpha at (2 * 10 + 3) * 4 + 3 = 95. Nothing checks x and y, so they must lie
    // inside the picture.
    uint8_t Alpha(int x, int y) const { return rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3]; }
};

bool DecodePng(const std::vector<uint8_t>& bytes, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return false;
    image.width = int(png.width);
    image.height = int(png.height);
    // This has to be read before the format is overwritten: once RGBA is requested, the flag is
    // set for any picture.
    image.hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_RGBA;
    // The size macro works from the requested format, so the buffer is sized after the format is
    // set and before the pixels are read.
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) != 0;
}

// Making the archive is slow, so the suite does it once and its tests share the result through
// static members. Static functions can't use ASSERT to stop a test, so the exit code is kept and
// checked before each one.
class DemoArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("nb_demo_tests_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        // The quotes keep a folder path with spaces as one argument in the shell that popen
        // starts.
        const std::string command = std::string(NB_NBTOOL) + " demo '" + dir_.string() + "' --quick";
        std::FILE* pipe = popen(command.c_str(), "r");
        // Leaving here keeps exitCode_ at -1, so SetUp fails each test instead of letting it read
        // a missing archive.
        if (!pipe) return;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output_.append(buffer, n);
        // The output has been read to its end by now; closing earlier could cut the tool off in
        // the middle of writing.
        const int status = pclose(pipe);
        // A tool ended by a signal has no exit status of its own; -1 keeps that from passing as
        // success.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    void SetUp() override { ASSERT_EQ(exitCode_, 0) << "nbtool demo failed:\n" << output_; }

    static std::string ArchivePath() { return (dir_ / resources::kArchiveName).string(); }

    // Each member is extracted once with the archive password and kept for
    // the later tests.
    static const Extracted& Member(const std::string& name) {
        // try_emplace adds an empty entry only for a new name, and added tells whether to extract.
        // A failed extraction is kept too and not tried again. Later insertions don't move map
        // entries, so the returned reference stays good.
        auto [at, added] = members_.try_emplace(name);
        if (added) at->second = Extract(ArchivePath(), name.c_str(), archive::ArchivePassword());
        return at->second;
    }

    static inline fs::path dir_;
    static inline std::string output_;
    static inline int exitCode_ = -1;
    static inline std::map<std::string, Extracted> members_;
};

std::vector<std::string> AllMembers() {
    std::vector<std::string> names;
    for (const auto& t : resources::kTracks) names.emplace_back(t.member);
    for (const auto& p : resources::kPictures) names.emplace_back(p.member);
    return names;
}

TEST_F(DemoArchive, HoldsExactlyTheDisksMembersEncryptedAndIntact) {
    const archive::Listing listing = archive::ListArchive(ArchivePath().c_str());
    ASSERT_EQ(listing.status, archive::ListStatus::Ok);
    std::vector<archive::BlockInfo> files;
    for (const auto& b : listing.blocks)
        if (b.headType == archive::kFileBlock) files.push_back(b);
    const auto names = AllMembers();
    // Equal counts, together with each expected name being found below, leave no room for an extra
    // member.
    EXPECT_EQ(files.size(), names.size()) << "no member more, none less";

    for (const auto& name : names) {
        SCOPED_TRACE(name);
        auto block = std::find_if(files.begin(), files.end(), [&](const archive::BlockInfo& b) {
            return archive::CompareMemberNames(b.name.c_str(), name.c_str()) == 0;
        });
        // An ASSERT, because block is dereferenced right after and must not be the end iterator.
        ASSERT_NE(block, files.end()) << "member missing from the archive";
        EXPECT_TRUE(block->flags & archive::kFileEncrypted);

        const Extracted& e = Member(name);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.bytes.size(), block->unpackedSize);
        EXPECT_EQ(archive::Crc32(e.bytes), block->fileCrc);
        EXPECT_EQ(e.bytes, ReadFile(dir_ / name)) << "the loose file beside the archive is the same member";

        const Extracted wrong = Extract(ArchivePath(), name.c_str(), "not the password");
        // Extraction with the wrong password may still report success with garbled bytes. That is
        // accepted; only success with the stored checksum fails the test.
        EXPECT_FALSE(wrong.ok && archive::Crc32(wrong.bytes) == block->fileCrc)
            << "a wrong password must not give the member back";
    }
}

TEST_F(DemoArchive, PicturesDecodeAtTheSizesTheDiskShowsThem) {
    // The index is also cast to Picture below, so the table must keep the order of the
    // enumeration.
    for (size_t i = 0; i < resources::kPictures.size(); ++i) {
        const resources::PictureAsset& p = resources::kPictures[i];
        SCOPED_TRACE(p.member);
        const Extracted& e = Member(p.member);
        ASSERT_TRUE(e.ok);
        Image image;
        ASSERT_TRUE(DecodePng(e.bytes, image)) << "not a readable PNG";
        EXPECT_EQ(image.width, p.width);
        EXPECT_EQ(image.height, p.height);
        if (!SeeThrough(Picture(i))) continue;
        ASSERT_TRUE(image.hasAlpha);
        bool clear = false, solid = false;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                // The flags gather over the whole picture: one fully clear pixel and one fully
                // solid pixel are enough.
                clear |= image.Alpha(x, y) == 0;
                solid |= image.Alpha(x, y) == 255;
            }
        EXPECT_TRUE(clear && solid) << "shape on a see-through ground";
    }
}

TEST_F(DemoArchive, PressedButtonsCoverTheirHitBoxFromItsTopLeftCorner) {
    for (const auto& b : resources::kButtons) {
        const char* member = resources::PictureOf(b.pressed).member;
        SCOPED_TRACE(member);
        const Extracted& e = Member(member);
        Image image;
        ASSERT_TRUE(e.ok && DecodePng(e.bytes, image));
        // The box's edges are inclusive, hence the + 1: left 10 and right 59 make 50 pixels.
        const int w = b.right - b.left + 1, h = b.bottom - b.top + 1;
        // The picture must be strictly larger than the box both ways, or its last pixel, tested
        // below, would still belong to the button.
        ASSERT_GT(image.width, w);
        ASSERT_GT(image.height, h);
        EXPECT_EQ(image.Alpha(w / 2, h / 2), 255) << "the button itself is opaque at its box's centre";
        EXPECT_LT(image.Alpha(image.width - 1, image.height - 1), 64) << "beyond the box only a glow";
    }
}

TEST_F(DemoArchive, SongsPlayWithBassAndEndByThemselves) {
    namespace out = sound::output;
    constexpr int kRate = 44100;
    constexpr size_t kChunk = kRate / 20;   // the player reads the spectrum 20 times a second
    out::Output output;
    ASSERT_TRUE(output.OpenOffline(kRate, 0));
    ASSERT_TRUE(output.Start());
    // Two interleaved channels: 2205 frames take 4410 floats, while Render counts frames.
    std::vector<float> mix(kChunk * 2);
    for (const auto& track : resources::kTracks) {
        const char* member = track.member;
        SCOPED_TRACE(member);
        const Extracted& e = Member(member);
        ASSERT_TRUE(e.ok);
        const out::Handle h = output.LoadModule(e.bytes, 0x2001);
        ASSERT_NE(h, 0u) << "the sound output refuses the module";
        ASSERT_TRUE(output.Play(h));

        double energy = 0, seconds = 0;
        float loudestBass = 0;
        std::array<float, out::kFftBins> bins{};
        // The limit keeps a song that loops from hanging the test; reaching it fails the check on
        // seconds below.
        while (output.IsActive(h) && seconds < 30) {
            ASSERT_EQ(output.Render(mix), kChunk);
            for (float s : mix) energy += double(s) * s;
            seconds += double(kChunk) / kRate;
            ASSERT_TRUE(output.GetFft512(h, bins));
            float level = 0;
            // The bass level is the sum of the eight lowest bins times 100, so bins adding up to
            // 0.8 give 80, above the 60 wanted.
            for (int i = 7; i >= 0; --i) level += bins[size_t(i)];
            loudestBass = std::max(loudestBass, level * 100);
        }
        // The divisor is the number of samples in both channels: 2 seconds at 44100 make 176400.
        const double rms = std::sqrt(energy / (seconds * kRate * 2));
        std::printf("%-13s %.2f s, rms %.3f, loudest bass level %.0f\n", member, seconds, rms, loudestBass);
        EXPECT_LT(seconds, 30) << "a quick song ends by itself within seconds";
        EXPECT_GT(seconds, 1);
        EXPECT_GT(rms, 0.02) << "audible";
        EXPECT_GT(loudestBass, 60) << "the band and slides light up with the bass";
        // All tracks share one output, so this one is stopped before the next is mixed and
        // measured.
        output.StopChannel(h);
    }
}

}  // namespace
