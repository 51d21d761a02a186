// Pictures within bounds: the size is read from the file's header, and a
// picture (or member) larger than the disk allows is refused before the image
// library or the archive reader allocates for it, with one log line that says
// why, the Panel drawn untextured as for any unreadable picture.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/panel.h"
#include "graphics/picture_header.h"
#include "resources/assets.h"
#include "support/headless.h"
#include "support/test_images.h"
#include "log_capture.h"

namespace {

using graphics::PictureFormat;
using graphics::PictureHeader;

std::vector<uint32_t> Solid(int w, int h, uint32_t argb) { return std::vector<uint32_t>(size_t(w) * h, argb); }

// A JPEG's bytes with the first start-of-frame's height and width replaced,
// and its marker changed to `sofMarker` (0xC2: progressive).
std::vector<uint8_t> JpegClaiming(uint16_t width, uint16_t height, uint8_t sofMarker = 0xC0) {
    std::vector<uint8_t> jpeg = testsupport::EncodeJpeg(16, 8, Solid(16, 8, 0xFF336699));
    for (size_t i = 2; i + 9 <= jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 1] = sofMarker;
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    ADD_FAILURE() << "no start-of-frame in the test JPEG";
    return jpeg;
}

// A Windows bitmap header claiming width x height 32-bit pixels, and no pixels.
std::vector<uint8_t> BmpHeaderOnly(int32_t width, int32_t height) {
    std::vector<uint8_t> bmp(54, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = uint8_t(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    bmp[26] = 1;
    bmp[28] = 32;
    return bmp;
}

TEST(PictureHeaderTest, SizesComeFromTheHeaderAndOnlyPngAndJpegWithinTheBoundMayBeDecoded) {
    constexpr uint32_t kMax = resources::kMaxPictureSide;
    std::vector<uint8_t> notIhdrFirst = testsupport::PngHeaderOnly(8, 8);
    std::memcpy(&notIhdrFirst[12], "tEXt", 4);
    std::vector<uint8_t> cutPng = testsupport::PngHeaderOnly(5, 5);
    cutPng.resize(20);   // the width, not the height
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        PictureFormat format;
        uint32_t width, height;
        bool oversized, mayDecode;
    };
    const Case cases[] = {
        {"PNG", testsupport::EncodePng(3, 2, Solid(3, 2, 0xFF102030)), PictureFormat::Png, 3, 2, false, true},
        {"JPEG, frame header after other segments", testsupport::EncodeJpeg(16, 8, Solid(16, 8, 0xFF336699)),
         PictureFormat::Jpeg, 16, 8, false, true},
        {"PNG at the bound", testsupport::PngHeaderOnly(kMax, kMax), PictureFormat::Png, kMax, kMax, false, true},
        {"PNG one wider", testsupport::PngHeaderOnly(kMax + 1, 1), PictureFormat::Png, kMax + 1, 1, true, false},
        {"PNG one taller", testsupport::PngHeaderOnly(1, kMax + 1), PictureFormat::Png, 1, kMax + 1, true, false},
        {"PNG claiming 30000x30000", testsupport::PngHeaderOnly(30000, 30000), PictureFormat::Png, 30000, 30000,
         true, false},
        {"PNG claiming 2^31 x 2^31", testsupport::PngHeaderOnly(0x80000000u, 0x80000000u), PictureFormat::Png,
         0x80000000u, 0x80000000u, true, false},
        {"PNG claiming no width", testsupport::PngHeaderOnly(0, 5), PictureFormat::Png, 0, 5, false, false},
        {"PNG whose first chunk is not the header", notIhdrFirst, PictureFormat::Png, 0, 0, false, false},
        {"PNG cut inside its header", cutPng, PictureFormat::Png, 0, 0, false, false},
        {"JPEG claiming 30000x20000", JpegClaiming(30000, 20000), PictureFormat::Jpeg, 30000, 20000, true, false},
        {"progressive JPEG claiming 65535x65535", JpegClaiming(65535, 65535, 0xC2), PictureFormat::Jpeg, 65535,
         65535, true, false},
        {"JPEG with no frame header", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}, PictureFormat::Jpeg, 0, 0,
         false, false},
        {"BMP claiming 30000x30000", BmpHeaderOnly(30000, 30000), PictureFormat::Unknown, 0, 0, false, false},
        {"BMP of 2x2", BmpHeaderOnly(2, 2), PictureFormat::Unknown, 0, 0, false, false},
        {"nothing", {}, PictureFormat::Unknown, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureHeader h = graphics::ReadPictureHeader(c.bytes);
        EXPECT_EQ(h.format, c.format);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(graphics::IsOversized(h, kMax), c.oversized);
        EXPECT_EQ(graphics::MayDecode(h, kMax), c.mayDecode);
    }
}

class PictureBoundsTest : public testsupport::DrawingTest {
protected:

    // Loads `member` of nb.dat into a 20x10 Panel; returns what it logged.
    std::string Load(const char* member, bool expectTexture) {
        testing_support::LogCapture captured;
        {
            graphics::Panel panel(device.get(), 20, 10, 0xFFFFFFFF);
            resources::AssetSource assets(resources::kArchiveName, "");
            EXPECT_EQ(panel.SetTextureMem(assets, member, 0), expectTexture);
            EXPECT_EQ(panel.HasTexture(), expectTexture);
        }
        return captured.Stop();
    }

    testsupport::ScopedWorkDir dir;
};

// The 30000x30000 picture is a valid PNG of under a megabyte; decoded it
// would be 3.6 GB of pixels. The header-only one claims as much in 70 bytes.
TEST_F(PictureBoundsTest, PictureBombsAreRefusedWithTheirSizeAndTheNextPictureStillLoads) {
    const std::vector<uint8_t> bomb = testsupport::EncodeBlankPng(30000, 30000);
    ASSERT_LT(bomb.size(), 2u << 20);
    testsupport::WriteFile("nb.dat", testsupport::MakeStoredArchive({
                                         {"bomb.kvx", bomb},
                                         {"claim.kvx", testsupport::PngHeaderOnly(30000, 30000)},
                                         {"jpegclaim.kvx", JpegClaiming(60000, 60000)},
                                         {"good.kvx", testsupport::EncodePng(4, 4, Solid(4, 4, 0xFF00FF00))},
                                     }));
    const std::string pngRefusal = ": a PNG picture of 30000x30000 pixels, larger than 4096x4096)\n";
    EXPECT_EQ(Load("bomb.kvx", false),
              "Panel::Create\nPanel::Refused(bomb.kvx" + pngRefusal + "Panel::SetTextureMem(bomb.kvx)\nPanel::Destroy\n");
    EXPECT_EQ(Load("claim.kvx", false), "Panel::Create\nPanel::Refused(claim.kvx" + pngRefusal +
                                            "Panel::SetTextureMem(claim.kvx)\nPanel::Destroy\n");
    EXPECT_EQ(Load("jpegclaim.kvx", false),
              "Panel::Create\nPanel::Refused(jpegclaim.kvx: a JPEG picture of 60000x60000 pixels, larger than "
              "4096x4096)\nPanel::SetTextureMem(jpegclaim.kvx)\nPanel::Destroy\n");
    EXPECT_EQ(Load("good.kvx", true), "Panel::Create\nPanel::Destroy\n");
}

// A member whose header claims more than a picture may be is refused before
// the reader allocates its buffer, whatever it holds.
TEST_F(PictureBoundsTest, AMemberClaimingMoreThanAPictureMayBeIsRefusedBeforeItIsRead) {
    const std::vector<uint8_t> png = testsupport::EncodePng(4, 4, Solid(4, 4, 0xFF00FF00));
    testsupport::WriteFile("nb.dat", testsupport::MakeStoredArchive({
                                         {"huge.kvx", png, 1500u << 20},
                                         {"limit.kvx", png, resources::kMaxPictureMemberBytes + 1},
                                         {"good.kvx", png},
                                     }));
    EXPECT_EQ(Load("huge.kvx", false),
              "Panel::Create\nPanel::Refused(huge.kvx: 1572864000 bytes unpacked, more than the 33554432 a picture "
              "may have)\nPanel::SetTextureMem(huge.kvx)\nPanel::Destroy\n");
    EXPECT_EQ(Load("limit.kvx", false),
              "Panel::Create\nPanel::Refused(limit.kvx: 33554433 bytes unpacked, more than the 33554432 a picture "
              "may have)\nPanel::SetTextureMem(limit.kvx)\nPanel::Destroy\n");
    EXPECT_EQ(Load("good.kvx", true), "Panel::Create\nPanel::Destroy\n");
}

// The device itself decodes nothing but a PNG or JPEG within the bound, so
// no other caller can hand the image library a bomb either.
TEST_F(PictureBoundsTest, TheDeviceDecodesOnlyPngAndJpegWithinTheBound) {
    EXPECT_EQ(device->CreateTextureFromFileInMemory(testsupport::PngHeaderOnly(30000, 30000), 20, 10), nullptr);
    EXPECT_EQ(device->CreateTextureFromFileInMemory(JpegClaiming(30000, 30000), 20, 10), nullptr);
    EXPECT_EQ(device->CreateTextureFromFileInMemory(BmpHeaderOnly(30000, 30000), 20, 10), nullptr);
    EXPECT_NE(device->CreateTextureFromFileInMemory(testsupport::EncodePng(4, 4, Solid(4, 4, 0xFF00FF00)), 20, 10),
              nullptr);
    EXPECT_NE(device->CreateTextureFromFileInMemory(testsupport::EncodeJpeg(4, 4, Solid(4, 4, 0xFF00FF00)), 20, 10),
              nullptr);
    // At the bound a picture still decodes (and is stretched to its panel).
    const std::vector<uint8_t> largest = testsupport::EncodeBlankPng(resources::kMaxPictureSide, 600);
    EXPECT_NE(device->CreateTextureFromFileInMemory(largest, 20, 10), nullptr);
}

}  // namespace
