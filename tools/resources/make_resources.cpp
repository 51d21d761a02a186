// Draws the program's own pictures from code, so that anyone can remake them:
//   icon 135:   32x32, 256 colours, a close-up of a sculpted face in grey and
//               brown tones (a lit height field of brow, eyes, nose and lips);
//   bitmap 138: 181x28, 24 bits, on black a circular grey-and-violet emblem at
//               the left and the label "korvane" in wide white lower-case
//               letters filling the rest.
// usage: nbresources OUTPUT_DIR   (writes icon135.png and bitmap138.png)
//        nbresources --icon SIZE OUT.png
//                     (the same face drawn at SIZE x SIZE in full colour, for
//                     the desktop's icon theme: each size is drawn, not scaled)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "png_encoder.h"

namespace {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Scale(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }

// Renders width x height pixels, each the mean of n x n samples of shade(x, y)
// taken at sub-pixel positions (picture coordinates, y down).
std::vector<Rgb> Supersample(int width, int height, int n, const std::function<Rgb(float, float)>& shade) {
    std::vector<Rgb> out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb sum;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    const Rgb c = shade(float(x) + (float(sx) + 0.5f) / float(n), float(y) + (float(sy) + 0.5f) / float(n));
                    sum.r += c.r, sum.g += c.g, sum.b += c.b;
                }
            out[size_t(y) * size_t(width) + size_t(x)] = Scale(sum, 1.0f / float(n * n));
        }
    return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> EncodeRgb(int width, int height, const std::vector<Rgb>& pixels) {
    using png_encoder::ToByte;
    std::vector<uint8_t> rgb;
    for (const Rgb& p : pixels) rgb.insert(rgb.end(), {ToByte(p.r), ToByte(p.g), ToByte(p.b)});
    return png_encoder::Encode(width, height, png_encoder::Layout::Rgb, rgb);
}

// A palette PNG: every pixel becomes the index of its nearest palette colour.
std::vector<uint8_t> EncodePalette(int width, int height, const std::vector<Rgb>& pixels,
                                   const std::array<Rgb, 256>& palette) {
    std::vector<uint8_t> indices;
    for (const Rgb& p : pixels) {
        int best = 0;
        float bestDistance = 1e9f;
        for (int i = 0; i < 256; ++i) {
            const Rgb& q = palette[size_t(i)];
            const float d = (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
            if (d < bestDistance) bestDistance = d, best = i;
        }
        indices.push_back(uint8_t(best));
    }
    using png_encoder::ToByte;
    std::vector<uint8_t> colormap;
    for (const Rgb& q : palette) colormap.insert(colormap.end(), {ToByte(q.r), ToByte(q.g), ToByte(q.b)});
    return png_encoder::Encode(width, height, png_encoder::Layout::Palette, indices, colormap);
}

// --- Icon 135: the sculpted face ------------------------------------------

float Bump(float x, float y, float cx, float cy, float rx, float ry) {
    const float dx = (x - cx) / rx, dy = (y - cy) / ry;
    return std::exp(-(dx * dx + dy * dy));
}

// Height of the carved face over the unit square (0..1, y down), seen close
// up: the head fills the icon and is cropped at the sides.
float FaceHeight(float x, float y) {
    const float dx = (x - 0.5f) / 0.62f, dy = (y - 0.56f) / 0.70f;
    float h = 0.9f * std::sqrt(std::max(0.0f, 1.0f - dx * dx - dy * dy));   // the head's dome
    h += 0.10f * Bump(x, y, 0.5f, 0.30f, 0.30f, 0.06f);                      // brow ridge
    h -= 0.16f * Bump(x, y, 0.32f, 0.40f, 0.10f, 0.06f);                     // eye sockets
    h -= 0.16f * Bump(x, y, 0.68f, 0.40f, 0.10f, 0.06f);
    h += 0.05f * Bump(x, y, 0.32f, 0.41f, 0.05f, 0.03f);                     // lids
    h += 0.05f * Bump(x, y, 0.68f, 0.41f, 0.05f, 0.03f);
    h += 0.22f * Bump(x, y, 0.5f, 0.55f, 0.055f, 0.16f);                     // nose
    h += 0.06f * Bump(x, y, 0.5f, 0.66f, 0.10f, 0.03f);                      // nostrils' base
    h += 0.07f * Bump(x, y, 0.5f, 0.76f, 0.13f, 0.025f);                     // upper lip
    h -= 0.05f * Bump(x, y, 0.5f, 0.79f, 0.14f, 0.012f);                     // mouth line
    h += 0.06f * Bump(x, y, 0.5f, 0.82f, 0.11f, 0.025f);                     // lower lip
    h += 0.08f * Bump(x, y, 0.5f, 0.95f, 0.16f, 0.06f);                      // chin
    h += 0.04f * Bump(x, y, 0.22f, 0.62f, 0.10f, 0.12f);                     // cheeks
    h += 0.04f * Bump(x, y, 0.78f, 0.62f, 0.10f, 0.12f);
    // Weathered stone: a fine ripple.
    h += 0.006f * std::sin(x * 61.0f + y * 23.0f) * std::sin(y * 47.0f - x * 13.0f);
    return h;
}

// The face at (px, py) of a picture `size` pixels wide.
Rgb ShadeFace(float px, float py, float size) {
    const float x = px / size, y = py / size, e = 0.004f;
    const float hx = (FaceHeight(x + e, y) - FaceHeight(x - e, y)) / (2 * e);
    const float hy = (FaceHeight(x, y + e) - FaceHeight(x, y - e)) / (2 * e);
    // Surface normal and a light from the upper left, slightly in front.
    float nx = -hx * 0.35f, ny = -hy * 0.35f, nz = 1.0f;
    const float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= nl, ny /= nl, nz /= nl;
    const float lx = -0.55f, ly = -0.6f, lz = 0.58f;
    const float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
    const float h = FaceHeight(x, y);
    // Deep parts gather shadow; the stone turns browner where it is recessed.
    const float depth = std::clamp(1.0f - h / 0.9f, 0.0f, 1.0f);
    const Rgb stone{0.62f, 0.61f, 0.58f}, umber{0.45f, 0.31f, 0.19f};
    const Rgb base = Mix(stone, umber, std::clamp(0.25f + 0.9f * depth + 0.15f * std::sin(y * 9.0f), 0.0f, 1.0f));
    const float light = 0.18f + 0.95f * diffuse;
    Rgb c = Scale(base, light * (1.0f - 0.55f * depth));
    if (h <= 0.0f) c = Scale(umber, 0.18f + 0.1f * y);   // the dark niche behind the head
    return c;
}

// 16 brightness steps of 16 tones from neutral grey to brown.
std::array<Rgb, 256> GreyBrownPalette() {
    std::array<Rgb, 256> palette{};
    const Rgb grey{0.6f, 0.6f, 0.6f}, brown{0.62f, 0.42f, 0.24f};
    for (int tone = 0; tone < 16; ++tone)
        for (int level = 0; level < 16; ++level)
            palette[size_t(tone * 16 + level)] = Scale(Mix(grey, brown, float(tone) / 15.0f), float(level) / 15.0f * 1.6f);
    return palette;
}

// --- Bitmap 138: emblem and label -------------------------------------------

constexpr int kBannerWidth = 181;
constexpr int kBannerHeight = 28;

float SegmentDistance(float x, float y, float ax, float ay, float bx, float by) {
    const float ex = bx - ax, ey = by - ay;
    const float t = std::clamp(((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
    return std::hypot(x - ax - t * ex, y - ay - t * ey);
}

// Distance to an ellipse outline (approximate, good near the curve), and the
// angle of the point around its centre (0 to the right, growing downward).
float EllipseDistance(float x, float y, float cx, float cy, float rx, float ry) {
    const float u = (x - cx) / rx, v = (y - cy) / ry;
    return std::fabs(std::hypot(u, v) - 1.0f) * std::min(rx, ry);
}
float AngleAround(float x, float y, float cx, float cy) { return std::atan2(y - cy, x - cx); }

// The strokes of one wide lower-case letter in its own box: x 0..1 across,
// y 0..1 the x-height (negative above it, for the ascender of "k").
// Returns the distance in box units scaled to pixels by (w, h).
float LetterDistance(char letter, float x, float y, float w, float h) {
    auto seg = [&](float ax, float ay, float bx, float by) {
        return SegmentDistance(x * w, y * h, ax * w, ay * h, bx * w, by * h);
    };
    auto ring = [&](float cx, float cy, float rx, float ry) {
        return EllipseDistance(x * w, y * h, cx * w, cy * h, rx * w, ry * h);
    };
    const float pi = 3.14159265f;
    const float angle = AngleAround(x * w, y * h, 0.5f * w, 0.5f * h);
    switch (letter) {
    case 'k':
        return std::min({seg(0.08f, -0.55f, 0.08f, 1.0f), seg(0.88f, 0.0f, 0.08f, 0.62f), seg(0.38f, 0.40f, 0.92f, 1.0f)});
    case 'o': return ring(0.5f, 0.5f, 0.44f, 0.5f);
    case 'r': {
        const float arc = (angle < -pi * 0.15f && angle > -pi) ? ring(0.5f, 0.5f, 0.42f, 0.5f) : 1e9f;
        return std::min(seg(0.08f, 0.0f, 0.08f, 1.0f), arc);
    }
    case 'v': return std::min(seg(0.04f, 0.0f, 0.5f, 1.0f), seg(0.96f, 0.0f, 0.5f, 1.0f));
    case 'a': return std::min(ring(0.46f, 0.5f, 0.40f, 0.5f), seg(0.9f, 0.0f, 0.9f, 1.0f));
    case 'n': {
        const float arch = angle <= 0.0f ? ring(0.5f, 0.5f, 0.42f, 0.5f) : 1e9f;
        return std::min({seg(0.08f, 0.0f, 0.08f, 1.0f), seg(0.92f, 0.5f, 0.92f, 1.0f), arch});
    }
    case 'e': {
        const float open = angle > pi * 0.08f && angle < pi * 0.3f;
        return std::min(open ? 1e9f : ring(0.5f, 0.5f, 0.44f, 0.5f), seg(0.08f, 0.5f, 0.92f, 0.5f));
    }
    default: return 1e9f;
    }
}

Rgb ShadeBanner(float x, float y) {
    const Rgb black{0, 0, 0};
    // The emblem: a grey ring round a violet disc with a grey crescent.
    const float ecx = 14.0f, ecy = 14.0f;
    const float r = std::hypot(x - ecx, y - ecy);
    if (r <= 13.0f) {
        const float shine = 0.75f + 0.25f * (-(x - ecx) - (y - ecy)) / 13.0f;
        if (r > 10.5f) return Scale(Rgb{0.72f, 0.72f, 0.76f}, shine);
        if (r > 9.5f) return black;
        const Rgb violet = Mix(Rgb{0.36f, 0.16f, 0.55f}, Rgb{0.62f, 0.40f, 0.85f}, std::clamp(1.0f - r / 9.5f, 0.0f, 1.0f));
        const bool crescent = std::hypot(x - ecx + 1.5f, y - ecy) < 6.0f && std::hypot(x - ecx - 1.5f, y - ecy - 1.0f) > 5.0f;
        return crescent ? Rgb{0.80f, 0.80f, 0.84f} : violet;
    }
    // The label: seven wide letters from x 33 to 179, x-height 15 px on a
    // baseline at y 24, the "k" rising to y 1.
    const std::string label = "korvane";
    const float left = 33.0f, advance = 21.0f, letterWidth = 18.0f, top = 9.0f, xHeight = 15.0f, halfStroke = 1.5f;
    const int i = int(std::floor((x - left) / advance));
    if (i < 0 || i >= int(label.size())) return black;
    const float bx = (x - left - float(i) * advance) / letterWidth, by = (y - top) / xHeight;
    const float d = LetterDistance(label[size_t(i)], bx, by, letterWidth, xHeight);
    return d <= halfStroke ? Rgb{1, 1, 1} : black;
}

constexpr int kIconSizeMin = 8;
constexpr int kIconSizeMax = 1024;

// The face at one size for the icon theme, in full colour.
int WriteThemeIcon(const char* sizeText, const std::string& path) {
    char* end = nullptr;
    const long size = std::strtol(sizeText, &end, 10);
    if (end == sizeText || *end != '\0' || size < kIconSizeMin || size > kIconSizeMax) {
        std::fprintf(stderr, "nbresources: the icon size must be a whole number from %d to %d\n", kIconSizeMin,
                     kIconSizeMax);
        return 2;
    }
    const int n = int(size);
    const std::vector<uint8_t> icon =
        EncodeRgb(n, n, Supersample(n, n, 4, [n](float x, float y) { return ShadeFace(x, y, float(n)); }));
    if (icon.empty() || !WriteFile(path, icon)) {
        std::fprintf(stderr, "nbresources: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--icon") return WriteThemeIcon(argv[2], argv[3]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: nbresources OUTPUT_DIR | nbresources --icon SIZE OUT.png\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> icon = EncodePalette(
        32, 32, Supersample(32, 32, 4, [](float x, float y) { return ShadeFace(x, y, 32.0f); }), GreyBrownPalette());
    const std::vector<uint8_t> banner = EncodeRgb(kBannerWidth, kBannerHeight, Supersample(kBannerWidth, kBannerHeight, 4, ShadeBanner));
    if (icon.empty() || banner.empty() || !WriteFile(dir + "/icon135.png", icon) ||
        !WriteFile(dir + "/bitmap138.png", banner)) {
        std::fprintf(stderr, "nbresources: cannot write the pictures into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
