// The player screen: the panel, the track's title, the captions, the
// pointer, and on top of them (unless the quality is low) the band, the two
// strips and the slideshow, all added with the bass level as strength.
#include <cstdio>

#include "graphics/setup.h"
#include "log/log.h"
#include "presentation/drawing.h"
#include "presentation/show.h"

namespace presentation {

namespace {

constexpr uint32_t kTitleColour = 0xFF80FF40;
constexpr int32_t kTitleX = 360, kTitleY = 115;
constexpr int32_t kCaptionX = 0, kCaptionY = 240;
constexpr int32_t kBandY = 263;
constexpr int32_t kStrip1Y = 381, kStrip2Y = 435;

// Seconds between the end of one slide's pass and the start of the next.
constexpr float kSlidePause = 40.0f;

struct CaptionRow {
    float from;   // seconds on the main loop's clock, inclusive
    const char* line;
};

// Each line shows from its time until the next one's; the first begins just
// after 60 s, the last ends before 255 s.
constexpr CaptionRow kCaptions[] = {
    {60, "...places that were..."},
    {70, "...places that were...places that are..."},
    {80, "...places that were...places that are...places that will be ..."},
    {85, "...simply..."},
    {90, "...simply...Nimbravale"},
    {95, "This DuzAdar was planned to be an all-ambient mix, but suddenly,"},
    {100, "it turned out that it became something more. "},
    {110, "Work on it started about 6 months ago, and after this time we finally finished this crap ;) "},
    {120, "What can you find here? Well...at least 50 minutes of very cool, relaxing music. "},
    {130, "You can, also watch all these boring effects ;p  "},
    {140, "Right, enough of this stuff...time for some greets! "},
    {150, "Special thanks go to Quillmoth of Emberline for the great ASCII art he made for us! "},
    {160, "Big thanks to Sorrel of Tidewright for supporting this DuzAdar with ASCII work! "},
    {170, "Personal greets to Hollowfen of Lumenfold for all the things he helped us with :) "},
    {180, "Hmmm..writing greets to anyone that we know could be a little long, so here are short ones:"},
    {190, "For groups: Emberline, Tidewright, Lumenfold, Saltmarsh, Vireo, Cobaltine, Driftglass"},
    {200, "For groups: Ashgrove, Pelagia, Nightjar, Quietude, Brassmoth, Solstane."},
    {210, "Now, time for some personals:"},
    {215, "For people: Quillmoth, Sorrel, Hollowfen, Kestrin, Marlow, Tansy, Oriel, Fennick, Wren, Zephyrine"},
    {220, "For people: Bramble, Ciradel, Dunmore, Elkin, Faywick, Gorse, Halcyra, Ivo, Juniper, Lorcan, Moss."},
    {230, "Heh...greets crazy :) "},
    {235, "Allright: greets go to anyone out there in scene! :)"},
    {245, "Nimbra DuzAdar is our first production, so be gently ;)"},
};
constexpr float kCaptionsEnd = 255;

// Titles and captions are copied into a buffer of this size before they are
// drawn: a longer line is cut, never read past.
constexpr size_t kTextBufferSize = 256;

}  // namespace

void Show::PlayerFrame(const FrameInput& in) {
    if (in.sound) {
        sound::TransportClicks clicks{};
        for (size_t i = 0; i < buttons_.size(); ++i) clicks[i] = buttons_[i].clicked || requestedClicks_[i];
        in.sound->UpdateTransport(clicks);
    }
    requestedClicks_ = {};
    if (!in.device) return;
    graphics::Set2DProjection(*in.device);
    DrawPlayerScreen(in);
    if (in.sound) in.sound->UpdateSpectrumLevel(elapsed_);
    UpdateButtons(in);
}

const char* Show::CaptionAt(float t) {
    if (!(t > kCaptions[0].from && t < kCaptionsEnd)) return nullptr;
    const char* line = kCaptions[0].line;
    for (const CaptionRow& row : kCaptions)
        if (t >= row.from) line = row.line;
    return line;
}

void Show::DrawPlayerScreen(const FrameInput& in) {
    const float t = elapsed_;
    graphics::Device& device = *in.device;
    char text[kTextBufferSize];

    if (graphics::Panel* panel = assets_.Picture(resources::Picture::Panel)) panel->Draw();

    const char* title = in.sound ? in.sound->tracks()[size_t(in.sound->currentTrack())].title : nullptr;
    if (title != titleShown_) {
        // For whoever watches the log: the title as it appears on screen.
        logging::Log("Player::Title(%s)", title ? title : "");
        titleShown_ = title;
    }
    if (title) {
        std::snprintf(text, sizeof text, "%s", title);
        DrawText(assets_.Font(resources::FontRole::Title), text, kTitleX, kTitleY, kTitleColour);
    }
    if (const char* caption = CaptionAt(t)) {
        std::snprintf(text, sizeof text, "%s", caption);
        DrawText(assets_.Font(resources::FontRole::Caption), text, kCaptionX, kCaptionY, kOpaqueWhite);
    }
    DrawAt(assets_.Picture(resources::Picture::Cursor), in.mouseX, in.mouseY);

    // The low-quality device keeps its own blend states and nothing moves.
    if (in.lowQuality) return;

    // Added on top: band, strips and slide light up what lies beneath.
    device.SetRenderState(graphics::RenderState::SrcBlend, graphics::kBlendSrcAlpha);
    device.SetRenderState(graphics::RenderState::DestBlend, graphics::kBlendOne);

    const float level = in.sound ? in.sound->spectrumLevel() : 0.0f;
    if (graphics::Panel* band = assets_.Picture(resources::Picture::Band)) {
        band->SetPosition(0, kBandY);
        band->SetAlpha(AlphaOf(level));
        band->Draw();
    }
    DrawAt(assets_.Picture(resources::Picture::Strip1), Truncate(motions_.strip1X), kStrip1Y);
    DrawAt(assets_.Picture(resources::Picture::Strip2), Truncate(motions_.strip2X), kStrip2Y);
    MoveStrips();

    if (t - motions_.lastSlideTime >= kSlidePause) UpdateSlideshow(in);

    device.SetRenderState(graphics::RenderState::SrcBlend, graphics::kBlendSrcAlpha);
    device.SetRenderState(graphics::RenderState::DestBlend, graphics::kBlendInvSrcAlpha);
}

// The first strip swings between −2545 and 2645; the second drifts left
// for good, whichever way the first is going.
void Show::MoveStrips() {
    PlayerMotions& m = motions_;
    if (m.stripsMovingLeft) {
        m.strip1X -= 0.5f;
        m.strip2X -= 1.0f;
        if (m.strip1X < -2545) m.stripsMovingLeft = false;
    } else {
        m.strip1X += 0.5f;
        m.strip2X -= 1.0f;
        if (m.strip1X > 2645) m.stripsMovingLeft = true;
    }
}

// Slides 1 and 3 glide left to right, slide 2 top to bottom, half a pixel a
// frame, each added with the bass level as alpha; a pass ends once the slide
// has left the screen, and the next waits kSlidePause from then.
void Show::UpdateSlideshow(const FrameInput& in) {
    const float t = elapsed_;
    PlayerMotions& m = motions_;
    const uint32_t alpha = AlphaOf(in.sound ? in.sound->spectrumLevel() : 0.0f);
    auto draw = [&](graphics::Panel* slide, int32_t x, int32_t y) {
        if (!slide) return;
        slide->SetPosition(x, y);
        slide->SetAlpha(alpha);
        slide->Draw();
    };
    switch (m.slideState) {
    case SlideState::Slide1Across:
    case SlideState::Slide3Across: {
        const bool first = m.slideState == SlideState::Slide1Across;
        draw(assets_.Picture(first ? resources::Picture::Slide1 : resources::Picture::Slide3), Truncate(m.slideX), 0);
        m.slideX += 0.5f;
        if (m.slideX > 645) {
            m.slideX = -1030.0f;
            m.slideState = first ? SlideState::Slide2Down : SlideState::Slide1Across;
            m.lastSlideTime = t;
        }
        break;
    }
    case SlideState::Slide2Down:
        draw(assets_.Picture(resources::Picture::Slide2), 0, Truncate(m.slideY));
        m.slideY += 0.5f;
        if (m.slideY > 485) {
            m.slideY = -770.0f;
            m.slideState = SlideState::Slide3Across;
            m.lastSlideTime = t;
        }
        break;
    }
}

}  // namespace presentation
