/*
 * Draws pictures in floating point and turns them into PNG data. Shapes and text are first
 * gathered as coverage from 0 to 1 in a Mask, which can be shifted or blurred; Paint or Light then
 * lays that mask on a Canvas in a colour. Within a mask, overlapping shapes merge by maximum, so
 * their order doesn't matter, whereas paint on a canvas composites over what is there, so it does.
 * Colours stay floats until EncodePng converts them to bytes.
 */
#include "demo_canvas.h"

#include <algorithm>
#include <cmath>

#include "demo_font.h"
#include "png_encoder.h"

namespace demo {

// t isn't clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Color Scale(Color c, float k) { return {c.r * k, c.g * k, c.b * k}; }
Color Add(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Color Hex(uint32_t rgb) {
    return {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f};
}

// Starts as transparent black. The size is multiplied as size_t, so a large canvas doesn't
// overflow int.
Canvas::Canvas(int width, int height)
    : width_(width), height_(height), rgba_(size_t(width) * size_t(height) * 4, 0.0f) {}

// Replaces every pixel and makes it opaque, so it wipes out anything drawn before.
void Canvas::Fill(const std::function<Color(int, int)>& paint) {
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            Color c = paint(x, y);
            float* p = &rgba_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 1.0f;
        }
}

void Canvas::Over(int x, int y, Color c, float alpha) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    if (alpha <= 0.0f) return;
    float* p = &rgba_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    // Colours are stored straight, not multiplied by alpha, hence the division by the combined
    // alpha. On an empty pixel `below` is 0 and the result is exactly c; at alpha 0.5 on an opaque
    // one, both colours weigh 0.5 and the pixel stays opaque. The early return above keeps `out`
    // over zero.
    const float below = p[3] * (1.0f - alpha);
    const float out = alpha + below;
    p[0] = (c.r * alpha + p[0] * below) / out;
    p[1] = (c.g * alpha + p[1] * below) / out;
    p[2] = (c.b * alpha + p[2] * below) / out;
    p[3] = out;
}

void Canvas::AddLight(int x, int y, Color c, float amount) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || amount <= 0.0f) return;
    float* p = &rgba_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    p[0] += c.r * amount, p[1] += c.g * amount, p[2] += c.b * amount;
}

// Unlike Over and AddLight, this doesn't check the range: x and y must lie inside the canvas.
Color Canvas::At(int x, int y) const {
    const float* p = &rgba_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}

float Canvas::AlphaAt(int x, int y) const { return rgba_[(size_t(y) * size_t(width_) + size_t(x)) * 4 + 3]; }

std::vector<uint8_t> Canvas::EncodePng(bool withAlpha) const {
    const size_t channels = withAlpha ? 4 : 3;
    std::vector<uint8_t> pixels(size_t(width_) * size_t(height_) * channels);
    // Without alpha, the stored colour is written as it is, not blended with a background.
    for (size_t i = 0, n = size_t(width_) * size_t(height_); i < n; ++i)
        for (size_t c = 0; c < channels; ++c) pixels[i * channels + c] = png_encoder::ToByte(rgba_[i * 4 + c]);
    return png_encoder::Encode(width_, height_, withAlpha ? png_encoder::Layout::Rgba : png_encoder::Layout::Rgb,
                               pixels);
}

Mask::Mask(int width, int height) : width_(width), height_(height), v_(size_t(width) * size_t(height), 0.0f) {}

float Mask::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0.0f;
    return v_[size_t(y) * size_t(width_) + size_t(x)];
}

void Mask::Max(int x, int y, float v) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    float& p = v_[size_t(y) * size_t(width_) + size_t(x)];
    // Keeps the larger coverage instead of adding: 0.6 and 0.5 on one pixel give 0.6, so
    // overlapping strokes leave no darker seam.
    p = std::max(p, v);
}

namespace {

// One running-sum box pass over `lines` lines of `count` values: value i of
// line l is v[first + l * lineStep + i * step].
void BoxPass(std::vector<float>& v, size_t first, int count, int lines, size_t step, size_t lineStep, int radius) {
    // The results overwrite v in place, so the window must read from this copy of the original
    // values.
    std::vector<float> line(static_cast<size_t>(count));
    const float norm = 1.0f / float(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        const size_t base = first + size_t(l) * lineStep;
        for (int i = 0; i < count; ++i) line[size_t(i)] = v[base + size_t(i) * step];
        float sum = 0.0f;
        for (int i = -radius; i <= radius; ++i)
            if (i >= 0 && i < count) sum += line[size_t(i)];
        for (int i = 0; i < count; ++i) {
            v[base + size_t(i) * step] = sum * norm;
            const int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= line[size_t(out)];
            if (in < count) sum += line[size_t(in)];
        }
    }
}

}  // namespace

void Mask::Blur(int radius) {
    if (radius <= 0) return;
    // Three box passes in each direction come close to a Gaussian. Each spreads coverage by r:
    // radius 6 gives r = 3, a spread of 9 pixels and a reach of 10.
    const int r = std::max(1, radius / 2);
    // Only the neighbourhood of the covered pixels can change: blur the
    // bounding box of the coverage grown by the reach of three passes.
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (v_[size_t(y) * size_t(width_) + size_t(x)] > 0.0f)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    if (right < 0) return;
    const int reach = 3 * r + 1;
    left = std::max(0, left - reach), top = std::max(0, top - reach);
    right = std::min(width_ - 1, right + reach), bottom = std::min(height_ - 1, bottom + reach);
    const int w = right - left + 1, h = bottom - top + 1;
    const size_t first = size_t(top) * size_t(width_) + size_t(left);
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(v_, first, w, h, 1, size_t(width_), r);
        // The same pass over columns: count and lines swap, and so do the two steps.
        BoxPass(v_, first, h, w, size_t(width_), 1, r);
    }
}

// Positive offsets move the coverage right and down. At gives 0 outside the mask, so uncovered
// edges come out empty, and what leaves the mask is lost.
Mask Mask::Shifted(int dx, int dy) const {
    Mask m(width_, height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) m.v_[size_t(y) * size_t(width_) + size_t(x)] = At(x - dx, y - dy);
    return m;
}

float TextWidth(std::string_view text, float scaleX) { return float(TextColumns(text)) * scaleX; }

void DrawText(Mask& mask, std::string_view text, float x, float y, float scaleX, float scaleY, float shear) {
    if (text.empty() || scaleX <= 0 || scaleY <= 0) return;
    const float height = kGlyphHeight * scaleY;
    const int top = int(std::floor(y)), bottom = int(std::ceil(y + height));
    // Slanted text extends past its upright box by up to |shear| * height, so both sides grow by
    // that much, plus a pixel to spare.
    const int left = int(std::floor(x - std::fabs(shear) * height)) - 1;
    const int right = int(std::ceil(x + TextWidth(text, scaleX) + std::fabs(shear) * height)) + 1;
    constexpr int kSub = 4;
    for (int py = std::max(top, 0); py < std::min(bottom, mask.height()); ++py)
        for (int px = std::max(left, 0); px < std::min(right, mask.width()); ++px) {
            int hits = 0;
            // Tests 16 points in each pixel; 4 hits give a coverage of 0.25.
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    const float fy = float(py) + (float(sy) + 0.5f) / kSub - y;
                    // Maps the point back into upright text. The shift is zero at the bottom edge
                    // and greatest at the top, so a positive shear leans the letters right while
                    // their feet stay at x.
                    const float fx = float(px) + (float(sx) + 0.5f) / kSub - x + shear * (fy - height);
                    if (fx < 0 || fy < 0) continue;
                    const int column = int(fx / scaleX), row = int(fy / scaleY);
                    const size_t letter = size_t(column / kGlyphAdvance);
                    if (letter >= text.size()) continue;
                    if (GlyphPixel(GlyphFor(text[letter]), column % kGlyphAdvance, row)) ++hits;
                }
            if (hits) mask.Max(px, py, float(hits) / (kSub * kSub));
        }
}

void DrawTextCentred(Mask& mask, std::string_view text, float centreX, float y, float scaleX, float scaleY,
                     float shear) {
    DrawText(mask, text, centreX - TextWidth(text, scaleX) / 2.0f, y, scaleX, scaleY, shear);
}

void DrawShape(Mask& mask, const std::function<float(float, float)>& distance) {
    DrawShape(mask, distance, {0, 0, mask.width(), mask.height()});
}

// `distance` is in pixels and negative inside; right and bottom of the region are exclusive.
// Sampling at the pixel's centre gives soft edges: a distance of 0 covers half the pixel, -0.5 or
// less all of it, 0.5 or more none.
void DrawShape(Mask& mask, const std::function<float(float, float)>& distance, Region region) {
    for (int y = std::max(region.top, 0); y < std::min(region.bottom, mask.height()); ++y)
        for (int x = std::max(region.left, 0); x < std::min(region.right, mask.width()); ++x) {
            const float d = distance(float(x) + 0.5f, float(y) + 0.5f);
            if (d < 0.5f) mask.Max(x, y, std::clamp(0.5f - d, 0.0f, 1.0f));
        }
}

float CircleDistance(float x, float y, float cx, float cy, float radius) {
    return std::hypot(x - cx, y - cy) - radius;
}

// Measures to a box shrunk by the radius, then takes the radius off, which rounds the corners. For
// a box from 0 to 10 with radius 2, the centre gives -5 and the point (12, 5) gives 2. The radius
// should not exceed half the shorter side.
float RoundedBoxDistance(float x, float y, float left, float top, float right, float bottom, float radius) {
    const float cx = (left + right) / 2, cy = (top + bottom) / 2;
    const float hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Corners must run clockwise as seen on screen, with y pointing down; the other way round, the
// normals point inward and the signs flip.
float ConvexDistance(float x, float y, const std::vector<std::pair<float, float>>& corners) {
    // The largest signed distance to the edge lines: exact inside and near
    // the edges, which is all anti-aliasing needs.
    float d = -1e9f;
    for (size_t i = 0; i < corners.size(); ++i) {
        auto [ax, ay] = corners[i];
        auto [bx, by] = corners[(i + 1) % corners.size()];
        const float ex = bx - ax, ey = by - ay, len = std::hypot(ex, ey);
        // A repeated corner makes an edge of no length, whose normal would divide by zero.
        if (len <= 0) continue;
        // Outward normal of a clockwise (screen) edge.
        const float nx = ey / len, ny = -ex / len;
        d = std::max(d, (x - ax) * nx + (y - ay) * ny);
    }
    return d;
}

// Calls `paint` only for covered pixels, with canvas coordinates. If the sizes differ, only the
// common top left area is painted.
void Paint(Canvas& canvas, const Mask& mask, const std::function<Color(int, int)>& paint, float opacity) {
    for (int y = 0; y < std::min(canvas.height(), mask.height()); ++y)
        for (int x = 0; x < std::min(canvas.width(), mask.width()); ++x) {
            const float a = mask.At(x, y) * opacity;
            if (a > 0.0f) canvas.Over(x, y, paint(x, y), a);
        }
}

void Paint(Canvas& canvas, const Mask& mask, Color c, float opacity) {
    Paint(canvas, mask, [c](int, int) { return c; }, opacity);
}

void Light(Canvas& canvas, const Mask& mask, Color c, float amount) {
    for (int y = 0; y < std::min(canvas.height(), mask.height()); ++y)
        for (int x = 0; x < std::min(canvas.width(), mask.width()); ++x) canvas.AddLight(x, y, c, mask.At(x, y) * amount);
}

}  // namespace demo
