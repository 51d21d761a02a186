// The media controls' artwork: the picture laid across the square on the
// disk's colours, area-averaged rather than picked (a fine pattern keeps its
// mean), alpha over the background, each size a PNG that decodes to that
// size and those pixels, refusals of pictures and sides out of bounds; and
// the picture decoded from the archive's bytes for it (graphics::DecodePicture).
#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/device.h"
#include "resources/artwork.h"
#include "support/test_images.h"

namespace {

using resources::DrawArtwork;

std::vector<uint32_t> Filled(int width, int height, uint32_t argb) { return std::vector<uint32_t>(size_t(width) * size_t(height), argb); }

int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {24, 16, 8, 0})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
    return true;
}

// ARGB words of a PNG, and its size.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};
Decoded DecodePng(const std::vector<uint8_t>& file) {
    Decoded d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return d;
    image.format = PNG_FORMAT_BGRA;   // an ARGB word on this little-endian machine
    d.argb.resize(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, d.argb.data(), 0, nullptr)) return {};
    d.width = int(image.width);
    d.height = int(image.height);
    return d;
}

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

TEST(ArtworkTest, AWidePictureCrossesTheSquareCentredOnTheDisksColours) {
    // 64x48, left half red, right half blue: at 96 it covers rows 12 to 83.
    std::vector<uint32_t> picture(64 * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) picture[size_t(y * 64 + x)] = x < 32 ? kRed : kBlue;
    const std::vector<uint32_t> art = DrawArtwork(picture, 64, 48, 96);
    ASSERT_EQ(art.size(), 96u * 96u);
    auto at = [&](int x, int y) { return art[size_t(y * 96 + x)]; };
    EXPECT_EQ(at(0, 0), resources::kArtworkTopColour);
    EXPECT_EQ(at(95, 95), resources::kArtworkBottomColour);
    EXPECT_EQ(at(50, 11), at(0, 11)) << "the bar above the picture is background";
    EXPECT_EQ(at(0, 12), kRed);
    EXPECT_EQ(at(47, 47), kRed);
    EXPECT_EQ(at(48, 47), kBlue);
    EXPECT_EQ(at(95, 83), kBlue);
    EXPECT_EQ(at(95, 84), at(0, 84)) << "the bar below the picture is background";
    EXPECT_NE(at(0, 84), kBlue);

    // Taller than wide: down the whole height, centred across.
    const std::vector<uint32_t> tall = DrawArtwork(Filled(48, 64, kRed), 48, 64, 96);
    ASSERT_EQ(tall.size(), 96u * 96u);
    EXPECT_EQ(tall[size_t(0 * 96 + 11)], resources::kArtworkTopColour);
    EXPECT_EQ(tall[size_t(0 * 96 + 12)], kRed);
    EXPECT_EQ(tall[size_t(95 * 96 + 83)], kRed);
    EXPECT_EQ(tall[size_t(95 * 96 + 84)], resources::kArtworkBottomColour);
}

TEST(ArtworkTest, PixelsAreTheAreaMeanAndAlphaLaysThePictureOverTheBackground) {
    // A one-pixel checkerboard halved: every pixel the mean grey, where
    // picking one source pixel would give black or white.
    std::vector<uint32_t> checker(192 * 144);
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 192; ++x) checker[size_t(y * 192 + x)] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
    const std::vector<uint32_t> halved = DrawArtwork(checker, 192, 144, 96);
    ASSERT_EQ(halved.size(), 96u * 96u);
    for (int y : {12, 40, 83})
        for (int x : {0, 33, 95}) EXPECT_TRUE(Near(halved[size_t(y * 96 + x)], 0xFF808080, 1)) << x << "," << y;

    // Half-transparent white over the background: halfway between them.
    const std::vector<uint32_t> veiled = DrawArtwork(Filled(4, 3, 0x80FFFFFF), 4, 3, 96);
    const std::vector<uint32_t> clear = DrawArtwork(Filled(4, 3, 0x00FFFFFF), 4, 3, 96);
    ASSERT_EQ(veiled.size(), 96u * 96u);
    for (int y : {12, 48, 83}) {
        const uint32_t background = clear[size_t(y * 96 + 40)];
        for (int shift : {16, 8, 0}) {
            const int want = (255 * 128 + Channel(background, shift) * 127 + 127) / 255;
            EXPECT_NEAR(Channel(veiled[size_t(y * 96 + 40)], shift), want, 1) << "row " << y;
        }
        EXPECT_EQ(Channel(veiled[size_t(y * 96 + 40)], 24), 0xFF);
    }
}

TEST(ArtworkTest, PicturesAndSidesOutOfBoundsAreRefused) {
    const std::vector<uint32_t> small = Filled(4, 3, kRed);
    const std::vector<uint32_t> tooWide = Filled(int(resources::kMaxPictureSide) + 1, 1, kRed);
    struct Case {
        const char* what;
        std::span<const uint32_t> pixels;
        int width, height, side;
    };
    const Case cases[] = {
        {"fewer pixels than the size", std::span(small).first(11), 4, 3, 96},
        {"more pixels than the size", small, 3, 3, 96},
        {"no width", {}, 0, 3, 96},
        {"a negative height", small, 4, -3, 96},
        {"wider than any picture", tooWide, int(resources::kMaxPictureSide) + 1, 1, 96},
        {"no side", small, 4, 3, 0},
        {"beyond the largest side", small, 4, 3, resources::kMaxArtworkSide + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(DrawArtwork(c.pixels, c.width, c.height, c.side).empty());
        if (c.side > 0 && c.side <= resources::kMaxArtworkSide) {
            EXPECT_TRUE(resources::MakeArtwork(c.pixels, c.width, c.height).empty());
        }
    }
    EXPECT_EQ(DrawArtwork(small, 4, 3, resources::kMaxArtworkSide).size(),
              size_t(resources::kMaxArtworkSide) * resources::kMaxArtworkSide);
    EXPECT_TRUE(resources::EncodeArtworkPng(Filled(513, 1, kRed), 513, 1).empty());
    EXPECT_TRUE(resources::EncodeArtworkPng(small, 4, 4).empty());
}

TEST(ArtworkTest, EverySizeIsAPngOfThatSizeAndThosePixels) {
    std::vector<uint32_t> picture(64 * 48);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000 | uint32_t(i * 2654435761u >> 8);
    const std::vector<resources::ArtworkImage> images = resources::MakeArtwork(picture, 64, 48);
    ASSERT_EQ(images.size(), resources::kArtworkSides.size());
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(images[i].side);
        EXPECT_EQ(images[i].side, resources::kArtworkSides[i]);
        const Decoded png = DecodePng(images[i].png);
        ASSERT_EQ(png.width, images[i].side);
        ASSERT_EQ(png.height, images[i].side);
        EXPECT_EQ(png.argb, DrawArtwork(picture, 64, 48, images[i].side));
    }
}

TEST(ArtworkTest, ThePictureIsDecodedFromItsFileAndStretchedWithinBounds) {
    // A 4x2 picture, left half red and right half blue, stretched to 8x4.
    std::vector<uint32_t> pixels = {kRed, kRed, kBlue, kBlue, kRed, kRed, kBlue, kBlue};
    const std::vector<uint8_t> file = testsupport::EncodePng(4, 2, pixels);
    const std::vector<uint32_t> decoded = graphics::DecodePicture(file, 8, 4);
    ASSERT_EQ(decoded.size(), 32u);
    EXPECT_TRUE(Near(decoded[0], kRed, 2));
    EXPECT_TRUE(Near(decoded[31], kBlue, 2));
    EXPECT_EQ(graphics::DecodePicture(testsupport::EncodeJpeg(4, 2, pixels), 4, 2).size(), 8u);

    const uint32_t over = resources::kMaxPictureSide + 1;
    EXPECT_TRUE(graphics::DecodePicture(testsupport::PngHeaderOnly(over, 16), 640, 480).empty());
    EXPECT_TRUE(graphics::DecodePicture(file, int(over), 4).empty());
    EXPECT_TRUE(graphics::DecodePicture(file, 0, 4).empty());
    const std::vector<uint8_t> notAPicture = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    EXPECT_TRUE(graphics::DecodePicture(notAPicture, 8, 4).empty());
}

}  // namespace
