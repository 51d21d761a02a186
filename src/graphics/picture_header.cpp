#include "graphics/picture_header.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace graphics {
namespace {

// Both formats store their sizes big-endian.
uint32_t LoadBe16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t LoadBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// PNG: the signature, then the IHDR chunk, which the format puts first (a
// decoder refuses a file whose first chunk is anything else): length 13,
// type, width and height as big-endian 32-bit numbers.
PictureHeader ReadPng(std::span<const uint8_t> bytes) {
    PictureHeader h{PictureFormat::Png, 0, 0};
    constexpr size_t kIhdrEnd = 8 + 8 + 8;
    if (bytes.size() < kIhdrEnd) return h;
    const uint8_t* chunk = bytes.data() + 8;
    if (LoadBe32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return h;
    h.width = LoadBe32(chunk + 8);
    h.height = LoadBe32(chunk + 12);
    return h;
}

// Start-of-frame markers: C0..CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsStartOfFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// JPEG: the segments after SOI up to the first start-of-frame, whose
// height and width (big-endian 16-bit) the decoder sizes its buffers by. A
// decoder takes the first frame header and refuses a second one, and never
// reads a frame's data before its header, so the first one met before the
// scan is the one that counts.
PictureHeader ReadJpeg(std::span<const uint8_t> bytes) {
    PictureHeader h{PictureFormat::Jpeg, 0, 0};
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return h;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {   // fill byte before a marker
            ++at;
            continue;
        }
        // Markers that stand alone, without a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return h;   // end of image or start of scan: no frame header
        const size_t length = LoadBe16(&bytes[at + 2]);
        if (length < 2) return h;
        if (IsStartOfFrame(marker)) {
            // length, precision, height, width
            if (length < 7 || at + 9 > bytes.size()) return h;
            h.height = LoadBe16(&bytes[at + 5]);
            h.width = LoadBe16(&bytes[at + 7]);
            return h;
        }
        at += 2 + length;
    }
    return h;
}

}  // namespace

PictureHeader ReadPictureHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() >= kPngSignature.size() && std::memcmp(bytes.data(), kPngSignature.data(), kPngSignature.size()) == 0)
        return ReadPng(bytes);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ReadJpeg(bytes);
    return {};
}

bool IsOversized(const PictureHeader& header, uint32_t maxSide) {
    return header.width > maxSide || header.height > maxSide;
}

bool MayDecode(const PictureHeader& header, uint32_t maxSide) {
    return header.format != PictureFormat::Unknown && header.width > 0 && header.height > 0 &&
           !IsOversized(header, maxSide);
}

std::string Describe(const PictureHeader& header) {
    const char* kind = header.format == PictureFormat::Png    ? "PNG"
                       : header.format == PictureFormat::Jpeg ? "JPEG"
                                                              : "unknown";
    char text[80];
    std::snprintf(text, sizeof text, "%s picture of %ux%u pixels", kind, unsigned(header.width),
                  unsigned(header.height));
    return text;
}

}  // namespace graphics
