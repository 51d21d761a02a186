// A small float RGBA canvas for drawing the demo archive's pictures from
// code: procedural fills, anti-aliased shapes from distance functions,
// bitmap-font text at any scale, blurred glows, and PNG output.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace demo {

struct Color {
    float r = 0, g = 0, b = 0;
};

Color Mix(Color a, Color b, float t);
Color Scale(Color c, float k);
Color Add(Color a, Color b);
// A colour from 0xRRGGBB.
Color Hex(uint32_t rgb);

// Straight (not premultiplied) alpha; a new canvas is transparent black.
class Canvas {
public:
    Canvas(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Sets every pixel to paint(x, y), opaque.
    void Fill(const std::function<Color(int, int)>& paint);
    // Porter-Duff "over" of one pixel; outside the canvas nothing happens.
    void Over(int x, int y, Color c, float alpha);
    // Adds light to an opaque pixel (clipped when written out).
    void AddLight(int x, int y, Color c, float amount);
    Color At(int x, int y) const;
    float AlphaAt(int x, int y) const;

    // 8-bit RGB or RGBA PNG bytes; empty if encoding fails.
    std::vector<uint8_t> EncodePng(bool withAlpha) const;

private:
    int width_, height_;
    std::vector<float> rgba_;
};

// Coverage 0..1 per pixel: text and shapes are drawn into a mask first, so
// that the same outline can be filled, shadowed and blurred into a glow.
class Mask {
public:
    Mask(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    float At(int x, int y) const;
    void Max(int x, int y, float v);
    // Three box passes: close to a Gaussian of about `radius` pixels.
    void Blur(int radius);
    Mask Shifted(int dx, int dy) const;

private:
    int width_, height_;
    std::vector<float> v_;
};

// Draws one line of text with its top-left corner at (x, y), each font
// pixel `scaleX` by `scaleY` canvas pixels, leaning right by `shear` pixels
// per pixel of height. Edges are anti-aliased by 4x4 supersampling.
void DrawText(Mask& mask, std::string_view text, float x, float y, float scaleX, float scaleY, float shear = 0);
float TextWidth(std::string_view text, float scaleX);
// The same, centred horizontally on `centreX`.
void DrawTextCentred(Mask& mask, std::string_view text, float centreX, float y, float scaleX, float scaleY,
                     float shear = 0);

// Coverage of a shape given by its signed distance (negative inside) at
// pixel centres, over the whole mask.
void DrawShape(Mask& mask, const std::function<float(float, float)>& distance);
// The same within a region (right and bottom exclusive) known to hold the shape.
struct Region {
    int left, top, right, bottom;
};
void DrawShape(Mask& mask, const std::function<float(float, float)>& distance, Region region);

// Distance functions for DrawShape.
float CircleDistance(float x, float y, float cx, float cy, float radius);
float RoundedBoxDistance(float x, float y, float left, float top, float right, float bottom, float radius);
// A convex polygon with corners in clockwise screen order (y down).
float ConvexDistance(float x, float y, const std::vector<std::pair<float, float>>& corners);

// Paints the mask onto the canvas: "over" with paint(x, y) at coverage times
// `opacity`.
void Paint(Canvas& canvas, const Mask& mask, const std::function<Color(int, int)>& paint, float opacity = 1.0f);
void Paint(Canvas& canvas, const Mask& mask, Color c, float opacity = 1.0f);
// Adds light in the mask's shape (for opaque canvases).
void Light(Canvas& canvas, const Mask& mask, Color c, float amount);

}  // namespace demo
