/*
 * Draws every picture of the demo archive with arithmetic and packs each as PNG bytes. Each
 * picture function builds a Canvas, gives it a background where it needs one, draws shapes or text
 * into Masks, paints those in back-to-front order and hands the canvas to Finished, which adds the
 * member name and size. MakePictures calls these functions in turn and collects the results. The
 * pictures share no changing state, but the panel, its plate and the pressed images all read
 * kButtons, which keeps their geometry in step.
 */
#include "demo_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

#include "demo_canvas.h"
#include "demo_random.h"
#include "resources/assets.h"

namespace demo {
namespace {

// The picture as the archive carries it: member name and on-screen size come
// from the disk's own asset list.
Picture Finished(resources::Picture which, const Canvas& c, bool withAlpha) {
    // The recorded size is the asset's, not the canvas's, so the literal canvas sizes in the
    // functions below have to agree with the asset list.
    const resources::PictureAsset& asset = resources::PictureOf(which);
    return {asset.member, asset.width, asset.height, c.EncodePng(withAlpha)};
}

constexpr float kPi = std::numbers::pi_v<float>;

using Corners = std::vector<std::pair<float, float>>;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Eases from 0 at e0 to 1 at e1 with a flat slope at both ends. The edges must differ, since their
// difference is the divisor. Smooth(0, 60, 15) has t = 0.25 and gives about 0.16.
float Smooth(float e0, float e1, float x) {
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// A palette through several colours, t in 0..1.
Color Ramp(std::initializer_list<uint32_t> stops, float t) {
    // Needs at least two stops, because the index limit is size - 2 in unsigned arithmetic. With
    // five stops, t = 0.6 becomes 2.4 and mixes 40% of the way from the third stop to the fourth.
    const std::vector<uint32_t> s(stops);
    t = Clamp01(t) * float(s.size() - 1);
    // The limit matters at t = 1: five stops give t = 4, the index is held at 3 and the fraction
    // becomes 1, which is exactly the last stop.
    const size_t i = std::min(size_t(t), s.size() - 2);
    return Mix(Hex(s[i]), Hex(s[i + 1]), t - float(i));
}

// A few octaves of sine interference: smooth, cloud-like, and cheap.
float Clouds(float x, float y, float seed) {
    float v = 0, amp = 1, f = 1, total = 0;
    for (int o = 0; o < 4; ++o) {
        v += amp * (std::sin(x * 0.006f * f + seed + std::sin(y * 0.004f * f + seed * 1.7f) * 1.8f) *
                    std::cos(y * 0.007f * f - seed * 0.6f + std::sin(x * 0.005f * f) * 1.3f));
        // Summing the amplitudes as they are used (1 + 0.55 + 0.3025 + 0.166 = about 2.02) lets
        // the last line scale the result to 0..1 whatever the number of octaves.
        total += amp;
        amp *= 0.55f, f *= 2.03f;
    }
    return 0.5f + 0.5f * v / total;
}

// Text with a soft glow behind it and a dark drop shadow, filled with a
// vertical gradient from `top` to `bottom` over the text's height.
struct TextLook {
    // The looks below are written as positional lists, so the order of these fields matters. A
    // glowAmount or shadow of 0 skips that pass in Title, and the glow colour is then unused.
    Color top, bottom, glow;
    float glowAmount = 0.8f;
    int glowRadius = 6;
    float shadow = 0.7f;
};

// Rasterises the text once and paints it up to three times: glow at the back, then shadow, then
// the letters. `y` is the top of the text and `centreX` its middle.
void Title(Canvas& c, std::string_view text, float centreX, float y, float sx, float sy, const TextLook& look,
           float shear = 0) {
    Mask m(c.width(), c.height());
    DrawTextCentred(m, text, centreX, y, sx, sy, shear);
    // Glyphs are 7 rows high, so this is the text height that the gradient spans.
    const float h = 7 * sy;
    if (look.glowAmount > 0) {
        // Blur works in place, so the glow gets its own copy; the sharp mask is still needed for
        // the shadow and the letters.
        Mask g = m;
        g.Blur(look.glowRadius);
        Paint(c, g, look.glow, look.glowAmount);
    }
    // The shadow offset is a third of a font pixel, but at least one canvas pixel: scale 14 gives
    // 4, while scale 2 would round down to 0 and hide the shadow behind the letters.
    if (look.shadow > 0) Paint(c, m.Shifted(std::max(1, int(sx / 3)), std::max(1, int(sy / 3))), Hex(0x000000), look.shadow);
    Paint(c, m, [&](int, int py) { return Mix(look.top, look.bottom, Clamp01((float(py) - y) / h)); });
}

// Adds light to what is already there, so the canvas must have an opaque background first.
void Stars(Canvas& c, uint32_t seed, int count, float brightness) {
    Random r(seed);
    for (int i = 0; i < count; ++i) {
        // All of a star's properties come from one generator in sequence, so adding, removing or
        // reordering a draw changes this star and those after it.
        const float x = r.Range(0, float(c.width())), y = r.Range(0, float(c.height()));
        const float size = r.Unit() < 0.05f ? r.Range(1.2f, 2.4f) : r.Range(0.4f, 1.0f);
        const float b = brightness * r.Range(0.3f, 1.0f);
        const Color tint = Mix(Hex(0xAFC8FF), Hex(0xFFE8C8), r.Unit());
        // At three times the size the falloff is exp(-9), about 0.0001, so cutting the square off
        // here leaves no visible edge. A size of 2.4 gives a reach of 8.
        const int reach = int(size * 3) + 1;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                // Measures from the pixel's centre to the star's fractional position, so stars
                // keep their sub-pixel place instead of snapping to the grid.
                const float d = std::hypot(float(dx) + 0.5f - std::fmod(x, 1.0f), float(dy) + 0.5f - std::fmod(y, 1.0f));
                c.AddLight(int(x) + dx, int(y) + dy, tint, b * std::exp(-d * d / (size * size)));
            }
        // Only stars from the larger size range can pass this test. The arms fade linearly to a
        // ninth of their strength at 8 pixels, and the centre pixel is lit by both.
        if (size > 1.8f)   // a small cross on the brightest ones
            for (int k = -8; k <= 8; ++k) {
                const float a = b * 0.35f * (1.0f - std::fabs(float(k)) / 9.0f);
                c.AddLight(int(x) + k, int(y), tint, a);
                c.AddLight(int(x), int(y) + k, tint, a);
            }
    }
}

void Vignette(Canvas& c, float strength) {
    const float cx = float(c.width()) / 2, cy = float(c.height()) / 2;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            // Dividing by the half sizes and the square root of 2 makes the distance 1 in the
            // corners and about 0.71 at the middle of each side, whatever the aspect ratio.
            const float d = std::hypot((float(x) - cx) / cx, (float(y) - cy) / cy) / std::numbers::sqrt2_v<float>;
            const float k = 1.0f - strength * Smooth(0.45f, 1.0f, d);
            const Color p = c.At(x, y);
            // "Over" at full alpha replaces the pixel. Each pixel depends only on its own old
            // value, so darkening in place is fine.
            c.Over(x, y, Scale(p, k), 1.0f);
        }
}

// --- Slides (added to the screen with the bass as their alpha, so dark
// areas stay see-through and bright ones flash with the music) ---

Picture Slide1() {
    Canvas c(1024, 768);
    c.Fill([](int x, int y) {
        const float fx = float(x), fy = float(y);
        float v = std::sin(fx * 0.011f) + std::sin(fy * 0.013f + std::sin(fx * 0.004f) * 2.0f) +
                  std::sin((fx + fy) * 0.007f) + std::sin(std::hypot(fx - 512, fy - 384) * 0.021f);
        // Four sines add up to -4..4, so dividing by 8 and adding 0.5 maps the sum onto the
        // palette's 0..1.
        v = 0.5f + v / 8.0f;
        const float bands = 0.5f + 0.5f * std::sin(v * 6.0f * kPi);
        return Scale(Ramp({0x02030c, 0x1b1060, 0x5a1a8c, 0x1d7fb0, 0x9ff0ff}, v), 0.35f + 0.65f * bands);
    });
    // Comes before the titles so that only the background is darkened.
    Vignette(c, 0.6f);
    Title(c, "NIMBRAVALE", 512, 330, 14, 14, {Hex(0xFFFFFF), Hex(0x8FD8FF), Hex(0x3060FF), 0.9f, 18, 0.6f});
    Title(c, "PLACES THAT ARE", 512, 450, 5, 5, {Hex(0xE0E8FF), Hex(0x9090D0), Hex(0x000000), 0, 0, 0.8f});
    return Finished(resources::Picture::Slide1, c, false);
}

Picture Slide2() {
    Canvas c(1024, 768);
    c.Fill([](int x, int y) {
        const float n = Clouds(float(x), float(y), 1.3f), m = Clouds(float(x) + 400, float(y) - 200, 4.1f);
        // The powers push middling values down (0.5 becomes 0.125 and 0.0625), which leaves mostly
        // dark sky with a few bright clouds.
        const float nebula = std::pow(n, 3.0f), veil = std::pow(m, 4.0f);
        return Add(Scale(Hex(0x7a1f6e), nebula * 0.9f), Add(Scale(Hex(0x1e6f86), veil * 0.8f), Hex(0x020308)));
    });
    // The stars go in before the planet, whose opaque body then hides those behind it.
    Stars(c, 0x5EED0003, 1400, 0.9f);
    // A ringed planet low on the right.
    const float px = 760, py = 560, pr = 150;
    Mask body(c.width(), c.height());
    DrawShape(body, [&](float x, float y) { return CircleDistance(x, y, px, py, pr); });
    Paint(c, body, [&](int x, int y) {
        // Puts the brightest point 60 pixels left of and 70 above the planet's centre. On the far
        // rim the distance is about 1.61, the light clamps to 0 and only the 0.15 of ambient
        // remains.
        const float lx = (float(x) - px + 60) / pr, ly = (float(y) - py + 70) / pr;
        const float light = Clamp01(1.1f - std::hypot(lx, ly) * 0.9f);
        const float stripes = 0.5f + 0.5f * std::sin((float(y) - py) * 0.09f + std::sin(float(x) * 0.02f) * 0.8f);
        return Scale(Mix(Hex(0x2a1840), Hex(0xd08a50), stripes * 0.6f + 0.2f), 0.15f + light);
    });
    Mask ring(c.width(), c.height());
    DrawShape(ring, [&](float x, float y) {
        // Stretching y by 3.2 turns a circle into a flat ellipse, and adding half of dx tilts it
        // up to the right. The band is 36 units wide in this space, so about 11 pixels high where
        // it crosses the planet's centre column.
        const float dx = x - px, dy = (y - py) * 3.2f + dx * 0.5f;
        const float r = std::hypot(dx, dy);
        // The upper half of the ring passes behind the planet: inside the disc it returns a
        // positive distance, which counts as outside the shape. The lower half is left to cross in
        // front.
        const bool behind = dy < 0 && std::hypot(x - px, y - py) < pr;
        return behind ? 10.0f : std::fabs(r - pr * 1.55f) - 18.0f;
    });
    Paint(c, ring, Hex(0xe8c89a), 0.55f);
    Title(c, "PLACES THAT WERE", 380, 120, 7, 7, {Hex(0xFFFFFF), Hex(0xFFB0E0), Hex(0xA02080), 0.7f, 14, 0.5f});
    return Finished(resources::Picture::Slide2, c, false);
}

Picture Slide3() {
    Canvas c(1024, 768);
    const float horizon = 470;
    c.Fill([&](int x, int y) {
        const float fy = float(y);
        if (fy < horizon) return Ramp({0x05021a, 0x2a0a4a, 0x8a1f5a, 0xf06a3a}, Clamp01(fy / horizon));
        // The floor: a perspective grid fading into the distance.
        const float depth = (fy - horizon) / (768 - horizon);
        // World x spreads and world z grows towards the horizon.
        const float gx = (float(x) - 512) / ((depth + 0.01f) * 90.0f), gz = 1.5f / (depth + 0.02f);
        // Grid lines lie where gx or gz is a whole number, since the cosine's magnitude peaks at 1
        // there. The small offsets added to depth above keep the divisions finite on the horizon
        // row, where depth is 0.
        const float line = std::max(Smooth(0.96f, 1.0f, std::fabs(std::cos(gx * kPi))),
                                    Smooth(0.93f, 1.0f, std::fabs(std::cos(gz * kPi))));
        // The lines fade out towards the horizon, where they crowd together: upright ones are
        // about 91 pixels apart at the bottom but only about 10 at depth 0.1.
        return Add(Hex(0x10041c), Scale(Hex(0xff3ab0), line * Smooth(0.03f, 0.3f, depth)));
    });
    // The sun: a disc cut by widening gaps towards the horizon.
    Mask sun(c.width(), c.height());
    DrawShape(sun, [&](float x, float y) {
        const float d = CircleDistance(x, y, 512, 330, 150);
        if (y > 300) {
            // A cut starts every 26 pixels below y = 300, and its height grows from 0 there to 12
            // at the horizon. At y = 352 the gap is about 3.7, so the first few rows of that band
            // are left out.
            const float band = std::fmod(y - 300, 26.0f), gap = (y - 300) / 170.0f * 12.0f;
            if (band < gap) return 5.0f;
        }
        // The larger of two distances is their intersection: the disc, limited to what lies above
        // the horizon.
        return std::max(d, y - horizon);
    });
    Mask halo = sun;
    halo.Blur(40);
    // The halo is added before the sun is painted, so it brightens the sky and shows through the
    // cuts without washing out the disc.
    Light(c, halo, Hex(0xff7040), 0.9f);
    Paint(c, sun, [](int, int y) { return Ramp({0xfff2a0, 0xffa040, 0xff3070}, Clamp01((float(y) - 180) / 300)); });
    // Mountains in silhouette along the horizon.
    Mask hills(c.width(), c.height());
    DrawShape(hills, [&](float x, float y) {
        // The height runs between -27 and 107. Where it falls below -2 the two limits in the next
        // line cross and no hill is drawn, which leaves gaps in the range.
        const float h = 40 + 35 * std::sin(x * 0.011f) + 22 * std::sin(x * 0.029f + 1.3f) + 10 * std::sin(x * 0.071f);
        return std::max((horizon - h) - y, y - (horizon + 2));
    });
    Paint(c, hills, Hex(0x0a0418));
    Title(c, "PLACES THAT WILL BE", 512, 70, 6, 6, {Hex(0xFFF0C0), Hex(0xFF8090), Hex(0xFF4080), 0.6f, 12, 0.6f});
    return Finished(resources::Picture::Slide3, c, false);
}

// --- The band lit by the bass: black (adds nothing) with glowing waves ---

Picture Band() {
    Canvas c(640, 97);
    c.Fill([](int, int) { return Hex(0x000000); });
    const float mid = 48;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const float fx = float(x), fy = float(y);
            // Fades the light to black over 60 pixels at both ends, so the band has no hard sides
            // when it is added to the screen.
            const float edge = Smooth(0, 60, fx) * Smooth(0, 60, 640 - fx);
            Color light{};
            const std::array<std::pair<float, uint32_t>, 3> waves = {{{0.0f, 0x40c0ff}, {2.1f, 0xa050ff}, {4.2f, 0x40ff90}}};
            for (auto [phase, hex] : waves) {
                const float wy = mid + 30 * std::sin(fx * 0.018f + phase) * std::sin(fx * 0.005f + phase * 0.5f);
                const float d = std::fabs(fy - wy);
                // Each wave is a narrow bright core plus a wider, weaker tail that serves as its
                // glow.
                light = Add(light, Scale(Hex(hex), std::exp(-d * d / 6.0f) + 0.25f * std::exp(-d / 9.0f)));
            }
            // Equaliser bars from the centre line, as if the bass lifted them.
            const int bar = x / 10;
            // Integer division gives all ten columns of a bar the same height, between 10 and 44,
            // so bars stay within the 97 rows around the middle. Only seven columns are lit, which
            // leaves a gap of three.
            const float height = 10 + 34 * (0.5f + 0.5f * std::sin(float(bar) * 0.9f) * std::cos(float(bar) * 0.23f));
            if (x % 10 < 7 && std::fabs(fy - mid) < height)
                light = Add(light, Scale(Ramp({0x1030a0, 0x30a0ff, 0xc0f0ff}, 1.0f - std::fabs(fy - mid) / height), 0.35f));
            const float core = std::exp(-(fy - mid) * (fy - mid) / 2.0f);
            light = Add(light, Scale(Hex(0xffffff), core * 0.6f));
            c.Over(x, y, Scale(light, edge), 1.0f);
        }
    return Finished(resources::Picture::Band, c, false);
}

// --- Logo strips: transparent around the letters ---

Picture Strip1() {
    Canvas c(439, 50);
    const std::string_view text = "NIMBRA DUZADAR MUSIC DISK";
    // Scales the text to 412 of the 439 pixels; the rest leaves room for the slant and the glow.
    // The height is 7 * 5 = 35, the same 35 that the gradient below divides by.
    const float sx = 412.0f / float(TextWidth(text, 1)), sy = 5.0f;
    Mask m(c.width(), c.height());
    DrawTextCentred(m, text, 219.5f + 2, 7.5f, sx, sy, 0.18f);
    Mask glow = m;
    glow.Blur(6);
    Paint(c, glow, Hex(0xff8020), 0.9f);
    Mask edge = m;
    edge.Blur(2);
    // A slight blur in dark brown makes a rim that separates the letters from the orange glow, so
    // it must go between the two.
    Paint(c, edge, Hex(0x301000), 1.0f);
    Paint(c, m, [](int, int y) { return Ramp({0xfffbe0, 0xffd040, 0xff7010}, Clamp01((float(y) - 7.5f) / 35.0f)); });
    return Finished(resources::Picture::Strip1, c, true);
}

Picture Strip2() {
    Canvas c(112, 21);
    Mask m(c.width(), c.height());
    DrawTextCentred(m, "NIMBRA DUZADAR", 56, 2, 1, 1);
    DrawTextCentred(m, "MUSIC DISK", 56, 12, 1, 1);
    Mask glow = m;
    glow.Blur(2);
    Paint(c, glow, Hex(0x2080ff), 0.9f);
    // The lines occupy rows 2 to 8 and 12 to 18, so testing against 11 gives each its own colour.
    Paint(c, m, [](int, int y) { return y < 11 ? Hex(0xe0f8ff) : Hex(0x90d8ff); });
    return Finished(resources::Picture::Strip2, c, true);
}

// --- Intro logos and credits ---

Picture KvxLogo() {
    Canvas c(640, 480);
    c.Fill([](int x, int y) {
        const float dx = float(x) - 320, dy = float(y) - 230;
        const float r = std::hypot(dx, dy), a = std::atan2(dy, dx);
        // The multiplier must be a whole number, otherwise a seam would show on the left where
        // atan2 jumps from pi to -pi.
        const float rays = 0.5f + 0.5f * std::cos(a * 12.0f);
        const float rings = 0.5f + 0.5f * std::cos(r * 0.12f);
        const float fade = std::exp(-r / 260.0f);
        return Add(Scale(Hex(0x0c1830), fade * (0.4f + 0.6f * rays)), Scale(Hex(0x183060), fade * rings * 0.35f));
    });
    Mask ring(640, 480);
    // Taking the absolute distance and subtracting 3 turns the disc into an outline 6 pixels wide.
    // The button rims, plate edge and display rim use the same step.
    DrawShape(ring, [](float x, float y) { return std::fabs(CircleDistance(x, y, 320, 230, 190)) - 3.0f; });
    Mask ringGlow = ring;
    ringGlow.Blur(14);
    Light(c, ringGlow, Hex(0x3090ff), 1.4f);
    Paint(c, ring, Hex(0xa0d8ff));
    Title(c, "KVX", 320, 150, 24, 24,
          {Hex(0xffffff), Hex(0x4a7ab0), Hex(0x2070ff), 0.9f, 20, 0.8f});
    Title(c, "PRESENTS", 320, 440, 3, 3, {Hex(0xd0e0ff), Hex(0x8090b0), Hex(0x000000), 0, 0, 0.7f});
    return Finished(resources::Picture::IntroLogo1, c, false);
}

Picture NbLogo() {
    Canvas c(640, 480);
    c.Fill([](int x, int y) {
        const float fx = float(x), fy = float(y);
        // Curtains of aurora hanging over a dark sky.
        const float curtain = std::pow(0.5f + 0.5f * std::sin(fx * 0.02f + std::sin(fx * 0.007f) * 3.0f), 3.0f);
        const float height = 180 + 60 * std::sin(fx * 0.009f + 1.0f);
        // The aurora is brightest along a line that wanders between y = 120 and 240, and is gone
        // 150 pixels above or below it.
        const float fall = Clamp01(1.0f - std::fabs(fy - height) / 150.0f);
        const Color sky = Ramp({0x010208, 0x061028, 0x0a1a30}, fy / 480.0f);
        return Add(sky, Scale(Ramp({0x10a070, 0x40ffb0, 0x8040ff}, fy / 400.0f), curtain * fall * fall * 0.8f));
    });
    Stars(c, 0x5EED0009, 350, 0.7f);
    const TextLook look{Hex(0xffffff), Hex(0x70ffc0), Hex(0x20ff90), 0.8f, 16, 0.8f};
    Title(c, "NIMBRA", 320, 130, 12, 12, look, 0.12f);
    Title(c, "DUZADAR", 320, 230, 12, 12, look, 0.12f);
    Title(c, "MUSIC DISK", 320, 345, 4, 4, {Hex(0xe0fff0), Hex(0x80c0b0), Hex(0x000000), 0, 0, 0.8f});
    return Finished(resources::Picture::IntroLogo2, c, false);
}

Picture Credits() {
    Canvas c(640, 480);
    c.Fill([](int x, int y) {
        const float n = Clouds(float(x) * 1.3f, float(y) * 1.3f, 7.7f);
        return Add(Ramp({0x0a0418, 0x140828, 0x040208}, float(y) / 480.0f), Scale(Hex(0x301050), std::pow(n, 3.0f) * 0.6f));
    });
    Stars(c, 0x5EED0007, 200, 0.5f);
    Title(c, "NIMBRA DUZADAR", 320, 36, 5, 5, {Hex(0xffffff), Hex(0xffb060), Hex(0xff6020), 0.7f, 10, 0.7f});
    Title(c, "A MUSIC DISK", 320, 80, 2, 2, {Hex(0xffe0c0), Hex(0xc0a080), Hex(0x000000), 0, 0, 0.7f});
    struct Line {
        std::string_view heading, text;
    };
    const Line lines[] = {
        {"CODE", "THE NIMBRA TEAM"},
        {"SONGS AND PICTURES OF THIS ARCHIVE", "COMPOSED AND DRAWN BY NBTOOL DEMO"},
        {"IN PLACE OF THE RELEASE SONGS BY", "ORRIN  -  BEXLEY  -  TAMSIN"},
        {"GREETINGS", "TO EVERYONE OUT THERE IN THE SCENE"},
    };
    float y = 130;
    const TextLook heading{Hex(0x90d0ff), Hex(0x5090d0), Hex(0x000000), 0, 0, 0.7f};
    const TextLook body{Hex(0xffffff), Hex(0xd0d0e0), Hex(0x6040ff), 0.35f, 6, 0.7f};
    for (const auto& l : lines) {
        Title(c, l.heading, 320, y, 2, 2, heading);
        // Limits long lines to 600 pixels by narrowing the letters only. The greeting's 34
        // characters take 203 font columns, or 609 pixels at scale 3, so it is drawn at about
        // 2.96.
        const float scale = std::min(3.0f, 600.0f / TextWidth(l.text, 1));
        Title(c, l.text, 320, y + 22, scale, 3, body);
        // Four entries start at 130, 200, 270 and 340, and the last text ends near 383. A fifth
        // would run into the closing line at 430 unless this step shrinks.
        y += 70;
    }
    Title(c, "THANKS FOR LISTENING!", 320, 430, 3, 3, {Hex(0xfff0a0), Hex(0xffa040), Hex(0xff8020), 0.6f, 8, 0.7f});
    return Finished(resources::Picture::Credits, c, false);
}

// --- The control panel and its buttons ---

// Stop, play, previous, next: the hit boxes the disk tests the mouse against.
using resources::kButtons;

// Zero on the ellipse and negative inside, but a true distance only along the shorter axis; along
// the longer one it is understated. Both radii must be positive.
float EllipseDistance(float x, float y, float cx, float cy, float rx, float ry) {
    return (std::hypot((x - cx) / rx, (y - cy) / ry) - 1.0f) * std::min(rx, ry);
}

// The button's symbol as a union of convex pieces around (cx, cy).
float IconDistance(int index, float x, float y, float cx, float cy, float s) {
    // Both corner lists run clockwise on screen, as ConvexDistance requires, provided x0 is less
    // than x1.
    auto tri = [&](float x0, float x1, bool right) {
        return right ? ConvexDistance(x, y, Corners{{x0, cy - s}, {x1, cy}, {x0, cy + s}})
                     : ConvexDistance(x, y, Corners{{x0, cy}, {x1, cy - s}, {x1, cy + s}});
    };
    auto bar = [&](float x0) { return RoundedBoxDistance(x, y, x0, cy - s, x0 + s * 0.35f, cy + s, 0.5f); };
    switch (index) {
    case 0: return RoundedBoxDistance(x, y, cx - s * 0.8f, cy - s * 0.8f, cx + s * 0.8f, cy + s * 0.8f, 1.5f);
    case 1: return tri(cx - s * 0.7f, cx + s * 1.0f, true);
    // The pieces touch end to end: the bar ends at -0.85 where the first triangle's tip begins,
    // and the triangles meet at 0.1. The default case is the mirror image.
    case 2: return std::min({bar(cx - s * 1.2f), tri(cx - s * 0.85f, cx + s * 0.1f, false), tri(cx + s * 0.1f, cx + s * 1.05f, false)});
    default: return std::min({tri(cx - s * 1.05f, cx - s * 0.1f, true), tri(cx - s * 0.1f, cx + s * 0.85f, true), bar(cx + s * 0.85f)});
    }
}

// Draws a button into `c`, whose top-left pixel is screen (originX,
// originY): at rest for the panel, lit for the pressed image (same shape
// and place, so the pressed image lands exactly on the resting button).
void DrawButton(Canvas& c, int index, int originX, int originY, bool lit) {
    const resources::ButtonAsset& b = kButtons[size_t(index)];
    // The box's right and bottom are inclusive, hence the + 1: a box from 10 to 19 has its centre
    // at 15. Subtracting the origin turns screen positions into canvas ones.
    const float cx = float(b.left + b.right + 1) / 2 - float(originX), cy = float(b.top + b.bottom + 1) / 2 - float(originY);
    const float rx = float(b.right - b.left + 1) / 2 - 1, ry = float(b.bottom - b.top + 1) / 2 - 1;
    const float s = std::min(rx, ry) * 0.42f;
    // Widens the box by a couple of pixels so the anti-aliased edge is not cut off; right and
    // bottom get one more because they are exclusive.
    const Region around{int(cx - rx) - 2, int(cy - ry) - 2, int(cx + rx) + 3, int(cy + ry) + 3};
    Mask body(c.width(), c.height()), rim(c.width(), c.height()), icon(c.width(), c.height());
    DrawShape(body, [&](float x, float y) { return EllipseDistance(x, y, cx, cy, rx, ry); }, around);
    // The rim's centre line lies 1.5 pixels inside the body's radii and is 2 pixels thick, so it
    // stays within the body.
    DrawShape(rim, [&](float x, float y) { return std::fabs(EllipseDistance(x, y, cx, cy, rx - 1.5f, ry - 1.5f)) - 1.0f; },
              around);
    DrawShape(icon, [&](float x, float y) { return IconDistance(index, x, y, cx, cy, s); }, around);
    if (lit) {
        Mask glow = body;
        glow.Blur(8);
        Paint(c, glow, Hex(0x60ff80), 0.8f);
    }
    Paint(c, body, [&](int, int y) {
        const float t = Clamp01((float(y) - (cy - ry)) / (2 * ry));
        return lit ? Ramp({0x70e090, 0x208848, 0x0a3018}, t) : Ramp({0x58627a, 0x2a3244, 0x121624}, t);
    });
    Paint(c, rim, lit ? Hex(0xd0ffd8) : Hex(0x8a96b0), 0.8f);
    if (lit) {
        // This glow goes over the body and rim but under the icon, so the symbol stays crisp.
        Mask glow = icon;
        glow.Blur(4);
        Paint(c, glow, Hex(0xffffa0), 0.9f);
    }
    Paint(c, icon, lit ? Hex(0xffffe0) : Hex(0xb8c4dc));
}

Picture PressedButton(int index) {
    const resources::ButtonAsset& b = kButtons[size_t(index)];
    const resources::PictureAsset& image = resources::PictureOf(b.pressed);
    Canvas c(image.width, image.height);
    // The button's own top-left corner is the origin, so canvas pixel (0, 0) is the corner of its
    // box on screen.
    DrawButton(c, index, b.left, b.top, true);
    return Finished(b.pressed, c, true);
}

// The plate the four buttons sit on: a chain of discs and bridges along
// the diagonal from next (lower left) to stop (upper right).
float PlateDistance(float x, float y) {
    float d = 1e9f;
    std::pair<float, float> previous{};
    for (size_t i = 0; i < kButtons.size(); ++i) {
        const resources::ButtonAsset& b = kButtons[i];
        const float cx = float(b.left + b.right + 1) / 2, cy = float(b.top + b.bottom + 1) / 2;
        // Each disc reaches 9 pixels beyond half the button's longer side.
        const float r = float(std::max(b.right - b.left, b.bottom - b.top)) / 2 + 9;
        d = std::min(d, CircleDistance(x, y, cx, cy, r));
        if (i > 0) {
            // A capsule between neighbouring centres.
            const float ex = cx - previous.first, ey = cy - previous.second;
            // Projects the point onto the line between two centres: 0 is the previous button, 1
            // this one, and clamping rounds the capsule's ends. Neighbours in kButtons must not
            // share a centre, or the divisor is 0.
            const float t = Clamp01(((x - previous.first) * ex + (y - previous.second) * ey) / (ex * ex + ey * ey));
            d = std::min(d, std::hypot(x - previous.first - ex * t, y - previous.second - ey * t) - 22.0f);
        }
        previous = {cx, cy};
    }
    return d;
}

Picture Panel() {
    Canvas c(640, 480);
    c.Fill([](int x, int y) {
        const float fx = float(x), fy = float(y);
        Color base = Ramp({0x141c3a, 0x0a1026, 0x05070f, 0x020308}, fy / 480.0f);
        const float haze = Clouds(fx * 1.6f, fy * 1.6f, 2.2f);
        base = Add(base, Scale(Hex(0x1a2450), std::pow(haze, 4.0f) * 0.5f));
        // Faint scan lines across the band and the strips' lanes.
        if (fy >= 263 && fy < 460 && y % 4 == 0) base = Add(base, Scale(Hex(0x10182a), 0.6f));
        return base;
    });

    // Plate with a bevel: shadow, body, top-left highlight.
    Mask plate(640, 480);
    DrawShape(plate, PlateDistance);
    // Shifted right and down and painted before the plate, so only the overhang shows.
    Mask shadow = plate.Shifted(4, 6);
    shadow.Blur(10);
    Paint(c, shadow, Hex(0x000000), 0.8f);
    Paint(c, plate, [](int x, int y) {
        // Weights the gradient 70% down and 30% across, so the plate looks lit from the upper
        // left.
        const float t = Clamp01((float(y) - 20) / 170) * 0.7f + Clamp01(float(x - 150) / 300) * 0.3f;
        return Ramp({0x4a5470, 0x2a3148, 0x161a28}, t);
    });
    Mask edge(640, 480);
    // Adding 2 moves the outline 2 pixels inside the plate's edge, where it reads as a bevel 1.6
    // pixels wide.
    DrawShape(edge, [](float x, float y) { return std::fabs(PlateDistance(x, y) + 2.0f) - 0.8f; });
    Paint(c, edge, Hex(0x8090b8), 0.7f);
    // Origin (0, 0) applies because the panel's canvas uses screen coordinates, the same ones the
    // button boxes are given in.
    for (int i = 0; i < 4; ++i) DrawButton(c, i, 0, 0, false);

    // The title display where the playing track's name is written.
    Mask display(640, 480);
    DrawShape(display, [](float x, float y) { return RoundedBoxDistance(x, y, 352, 108, 634, 138, 6); });
    Mask displayRim(640, 480);
    DrawShape(displayRim, [](float x, float y) { return std::fabs(RoundedBoxDistance(x, y, 352, 108, 634, 138, 6)) - 0.8f; });
    // The gradient's 108 and 30 are the box's top and height. The box itself is written out twice
    // above, for the fill and the rim, so all three must change together.
    Paint(c, display, [](int, int y) { return Mix(Hex(0x06140a), Hex(0x020804), Clamp01((float(y) - 108) / 30)); }, 0.92f);
    Paint(c, displayRim, Hex(0x4a8a3a), 0.9f);
    Mask label(640, 480);
    DrawText(label, "NOW PLAYING", 356, 97, 1, 1);
    Paint(c, label, Hex(0x70b050), 0.9f);

    // The caption lane: a darker rail the white caption line runs along.
    Mask rail(640, 480);
    // Ignoring x makes a strip across the full width, from y = 237 to 263; the two lines below sit
    // just outside those edges.
    DrawShape(rail, [](float, float y) { return std::fabs(y - 250) - 13; });
    Paint(c, rail, Hex(0x000000), 0.55f);
    Mask railLines(640, 480);
    DrawShape(railLines, [](float, float y) { return std::min(std::fabs(y - 236.5f), std::fabs(y - 263.5f)) - 0.5f; });
    Paint(c, railLines, Hex(0x304070), 0.8f);

    Title(c, "NIMBRA DUZADAR", 530, 22, 2.5f, 2.5f, {Hex(0xffffff), Hex(0x90b0ff), Hex(0x3050ff), 0.6f, 8, 0.7f});
    Title(c, "MUSIC DISK", 583, 46, 1.5f, 1.5f, {Hex(0xb0c0e0), Hex(0x8090b0), Hex(0x000000), 0, 0, 0.6f});
    Title(c, "ESC: CREDITS    X: QUIT", 540, 466, 1, 1, {Hex(0x607090), Hex(0x506080), Hex(0x000000), 0, 0, 0});

    // Rings in the empty upper-left corner, echoing the buttons.
    Mask rings(640, 480);
    DrawShape(rings, [](float x, float y) {
        const float r = std::hypot(x - 70, y - 70);
        // Circles are centred on radii 7, 21, 35 and 49. Past 62 the value is simply the distance
        // beyond 62, so the pattern does not repeat across the panel.
        return r > 62 ? r - 62 : std::fabs(std::fmod(r, 14.0f) - 7.0f) - 0.7f;
    });
    Paint(c, rings, Hex(0x405080), 0.5f);
    return Finished(resources::Picture::Panel, c, false);
}

Picture Pointer() {
    Canvas c(32, 32);
    auto arrow = [](float x, float y) {
        const float head = ConvexDistance(x, y, Corners{{2, 2}, {17, 17}, {2, 23}});
        const float stem = ConvexDistance(x, y, Corners{{7, 16}, {11, 15}, {15, 25}, {11, 27}});
        return std::min(head, stem);
    };
    Mask outline(32, 32), fill(32, 32);
    // Subtracting 1.4 grows the arrow by that much all round. The fill is painted on top at its
    // true size, which leaves the dark border.
    DrawShape(outline, [&](float x, float y) { return arrow(x, y) - 1.4f; });
    DrawShape(fill, arrow);
    Mask shadow = outline.Shifted(2, 2);
    shadow.Blur(2);
    Paint(c, shadow, Hex(0x000000), 0.5f);
    Paint(c, outline, Hex(0x0a0e1a));
    Paint(c, fill, [](int x, int y) { return Mix(Hex(0xffffff), Hex(0xa0c8ff), Clamp01(float(x + y) / 40)); });
    return Finished(resources::Picture::Cursor, c, true);
}

}  // namespace

// The order is part of the result, so Slide3 must stay after the band. The list holds 15 entries
// even when encoding fails; such an entry just has empty png bytes.
std::vector<Picture> MakePictures() {
    std::vector<Picture> pictures;
    pictures.push_back(Slide1());
    pictures.push_back(Slide2());
    pictures.push_back(Strip1());
    pictures.push_back(Strip2());
    pictures.push_back(Band());
    pictures.push_back(Slide3());
    pictures.push_back(Credits());
    pictures.push_back(KvxLogo());
    pictures.push_back(NbLogo());
    pictures.push_back(Panel());
    pictures.push_back(Pointer());
    for (int i = 0; i < 4; ++i) pictures.push_back(PressedButton(i));
    return pictures;
}

}  // namespace demo
