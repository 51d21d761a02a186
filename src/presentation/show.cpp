#include "presentation/show.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "graphics/setup.h"
#include "log/log.h"
#include "resources/assets.h"

namespace presentation {

using logging::Log;
using resources::Picture;

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr uint32_t kOpaqueBlack = 0xFF000000;
constexpr uint32_t kTitleColour = 0xFF80FF40;
constexpr int32_t kTitleX = 360, kTitleY = 115;
constexpr int32_t kCaptionX = 0, kCaptionY = 240;
constexpr int32_t kBandY = 263;
constexpr int32_t kStrip1Y = 381, kStrip2Y = 435;

// A float position or level as the integer the drawing takes: truncated
// toward zero. Values beyond the int32 range (never met in practice) are
// held at its ends instead of being undefined.
template <class Real>
int32_t Truncate(Real v) {
    if (std::isnan(v)) return 0;
    if (v >= Real(2147483647.0)) return std::numeric_limits<int32_t>::max();
    if (v <= Real(-2147483648.0)) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// An alpha for Panel::SetAlpha: the truncated value passed through as
// unsigned, so that a negative one counts as large and is held at 255.
template <class Real>
uint32_t AlphaOf(Real v) { return uint32_t(Truncate(v)); }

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

constexpr size_t kTextBufferSize = 256;

void BeginScene2D(graphics::Device& device) {
    device.BeginScene();
    graphics::Set2DProjection(device);
}

void DrawFaded(graphics::Panel* picture, uint32_t alpha) {
    if (!picture) return;
    picture->SetAlpha(alpha);
    picture->Draw();
}

void DrawAt(graphics::Panel* picture, int32_t x, int32_t y) {
    if (!picture) return;
    picture->SetPosition(x, y);
    picture->Draw();
}

void DrawText(graphics::Font* font, const char* text, int32_t x, int32_t y, uint32_t colour) {
    if (font) font->Draw(text, x, y, colour);
}

}  // namespace

Show::Show() {
    for (size_t i = 0; i < buttons.size(); ++i) {
        const resources::ButtonAsset& b = resources::kButtons[i];
        buttons[i].left = b.left;
        buttons[i].top = b.top;
        buttons[i].right = b.right;
        buttons[i].bottom = b.bottom;
    }
}

Show::~Show() { DeleteAssets(); }

// --- Asset set ---------------------------------------------------------------

std::unique_ptr<graphics::Panel>& Show::PictureField(size_t index) {
    switch (Picture(index)) {
    case Picture::Slide1: return slide1;
    case Picture::Slide2: return slide2;
    case Picture::Strip1: return strip1;
    case Picture::Strip2: return strip2;
    case Picture::Band: return bandPicture;
    case Picture::Slide3: return slide3;
    case Picture::Credits: return creditsPicture;
    case Picture::IntroLogo1: return introLogo1;
    case Picture::IntroLogo2: return introLogo2;
    case Picture::Panel: return panelPicture;
    case Picture::Cursor: return cursorImage;
    case Picture::StopPressed: return buttons[0].pressedImage;
    case Picture::PlayPressed: return buttons[1].pressedImage;
    case Picture::PreviousPressed: return buttons[2].pressedImage;
    case Picture::NextPressed:
    case Picture::Count: break;
    }
    return buttons[3].pressedImage;
}

std::unique_ptr<graphics::Font>& Show::FontField(size_t index) {
    switch (resources::FontRole(index)) {
    case resources::FontRole::Small: return smallFont;
    case resources::FontRole::Title: return titleFont;
    case resources::FontRole::Caption:
    case resources::FontRole::Count: break;
    }
    return captionFont;
}

bool Show::InitDuzAdar(graphics::Device* device, const char* archivePath) {
    Log("<hr>InitDuzAdar:");
    for (size_t i = 0; i < resources::kPictures.size(); ++i) {
        if (Picture(i) == resources::kFontsBefore) {
            for (size_t f = 0; f < resources::kFonts.size(); ++f) {
                const resources::FontAsset& font = resources::kFonts[f];
                FontField(f).reset(new (std::nothrow) graphics::Font(device, font.face, font.height,
                                                                      font.bold ? 1 : 0, 0, 0));
            }
        }
        const resources::PictureAsset& asset = resources::kPictures[i];
        std::unique_ptr<graphics::Panel>& field = PictureField(i);
        field.reset(new (std::nothrow) graphics::Panel(device, asset.width, asset.height, kOpaqueWhite));
        // Without the object there is nothing to load into; the show draws
        // around the gap.
        if (field) field->SetTextureMem(asset.member, 0, archivePath);
    }
    return true;
}

void Show::DeleteAssets() {
    creditsPicture.reset();
    introLogo1.reset();
    introLogo2.reset();
    panelPicture.reset();
    slide1.reset();
    slide2.reset();
    slide3.reset();
    strip1.reset();
    strip2.reset();
    bandPicture.reset();
    for (Button& b : buttons) {
        b.pressedImage.reset();
        b.spareImage.reset();
    }
    smallFont.reset();
    captionFont.reset();
    titleFont.reset();
    cursorImage.reset();
}

PlayerRequests RequestsOfKeys(const std::bitset<256>& pressed) {
    struct KeyRequest {
        uint8_t vk;
        PlayerRequest request;
    };
    static constexpr KeyRequest kKeyRequests[] = {
        {kVkSpace, PlayerRequest::PlayPause},     {kVkMediaPlayPause, PlayerRequest::PlayPause},
        {kVkMediaStop, PlayerRequest::Stop},      {kVkRight, PlayerRequest::Next},
        {kVkN, PlayerRequest::Next},              {kVkMediaNext, PlayerRequest::Next},
        {kVkLeft, PlayerRequest::Previous},       {kVkP, PlayerRequest::Previous},
        {kVkMediaPrevious, PlayerRequest::Previous}, {kVkUp, PlayerRequest::VolumeUp},
        {kVkDown, PlayerRequest::VolumeDown},
    };
    PlayerRequests requests;
    for (const KeyRequest& k : kKeyRequests)
        if (pressed.test(k.vk)) requests.set(size_t(k.request));
    return requests;
}

// --- Screen sequencer --------------------------------------------------------

FrameResult Show::RenderFrame(const FrameInput& in) {
    if (CheckKeys(in) == FrameResult::ExitNow) return FrameResult::ExitNow;
    elapsed = float((float((*in.clock)()) - in.startTimeMs) * 0.001);
    if (in.device) in.device->Clear(kOpaqueBlack);
    FrameResult result = FrameResult::Continue;
    if (introActive)
        IntroFrame(in);
    else if (playerActive)
        PlayerFrame(in);
    else if (outroActive)
        result = OutroFrame(in);
    if (in.device) in.device->Present();
    return result;
}

FrameResult Show::CheckKeys(const FrameInput& in) {
    if (in.keys[kVkX] == 1) return FrameResult::ExitNow;
    if (playerActive && in.keys[kVkEscape] == 1) {
        introActive = false;
        playerActive = false;
        outroActive = true;
        outroStartMs = float((*in.clock)());
        if (in.sound) outroStartVolume = float(in.sound->Volume());
    }
    if (playerActive) TakeRequests(in);
    return FrameResult::Continue;
}

// Every move goes through the transport exactly like a button's click, so
// the playlist's rules hold whichever way it was asked for.
void Show::TakeRequests(const FrameInput& in) {
    const PlayerRequests requests = in.requests | RequestsOfKeys(in.pressed);
    if (requests.none() || !in.sound) return;
    auto asked = [&](PlayerRequest r) { return requests.test(size_t(r)); };
    const bool playing = in.sound->IsPlaying();
    if (asked(PlayerRequest::Stop) || (playing && (asked(PlayerRequest::Pause) || asked(PlayerRequest::PlayPause))))
        requestedClicks[sound::kStopButton] = true;
    if (!playing && (asked(PlayerRequest::Play) || asked(PlayerRequest::PlayPause)))
        requestedClicks[sound::kPlayButton] = true;
    if (asked(PlayerRequest::Previous)) requestedClicks[sound::kPreviousButton] = true;
    if (asked(PlayerRequest::Next)) requestedClicks[sound::kNextButton] = true;
    const int steps = int(asked(PlayerRequest::VolumeUp)) - int(asked(PlayerRequest::VolumeDown));
    if (steps != 0) in.sound->SetVolume(std::clamp(in.sound->Volume() + steps * kVolumeStep, 0, 100));
}

// Two logos, each faded in over 5 s, held 5 s and faded out over 5 s (51 a
// second); at 30 s the player takes over with a black frame.
void Show::IntroFrame(const FrameInput& in) {
    const float t = elapsed;
    graphics::Panel* picture = nullptr;
    float alpha = 0;
    if (t < 5) {
        picture = introLogo1.get();
        alpha = t * 51;
    } else if (t < 10) {
        picture = introLogo1.get();
        alpha = 255;
    } else if (t < 15) {
        picture = introLogo1.get();
        alpha = 255 - (t - 10) * 51;
    } else if (t < 20) {
        picture = introLogo2.get();
        alpha = (t - 15) * 51;
    } else if (t < 25) {
        picture = introLogo2.get();
        alpha = 255;
    } else if (t < 30) {
        picture = introLogo2.get();
        alpha = 255 - (t - 25) * 51;
    } else {
        introActive = false;
        playerActive = true;
        return;
    }
    if (!in.device) return;
    in.device->Clear(kOpaqueBlack);
    BeginScene2D(*in.device);
    DrawFaded(picture, AlphaOf(alpha));
    in.device->EndScene();
}

// The credits faded in over 10 s, held 5 s, faded out over 5 s while the
// music's volume falls from where it stood (100 unless the user turned it
// down) to 0; then the quit.
FrameResult Show::OutroFrame(const FrameInput& in) {
    outroElapsed = float((float((*in.clock)()) - outroStartMs) * 0.001);
    const float u = outroElapsed;
    if (u >= 20) return FrameResult::Quit;
    // The fade-in's step is a double (25.5), the fade-out's a float sum:
    // each is truncated as computed, never rounded through the other type.
    uint32_t alpha = 255;
    if (u < 10)
        alpha = AlphaOf(u * 25.5);
    else if (u >= 15)
        alpha = AlphaOf(255 - (u - 15) * 51);
    if (in.device) {
        BeginScene2D(*in.device);
        DrawFaded(creditsPicture.get(), alpha);
        in.device->EndScene();
    }
    // At the volume of 100 this is 100 - (u - 15) * 20, to the last bit.
    if (u >= 15 && in.sound)
        in.sound->SetVolume(Truncate(outroStartVolume - (u - 15) * (outroStartVolume / 5)));
    return FrameResult::Continue;
}

// --- Player screen -----------------------------------------------------------

void Show::PlayerFrame(const FrameInput& in) {
    if (in.sound) {
        sound::TransportClicks clicks{};
        for (size_t i = 0; i < buttons.size(); ++i) clicks[i] = buttons[i].clicked || requestedClicks[i];
        in.sound->UpdateTransport(clicks);
    }
    requestedClicks = {};
    if (!in.device) return;
    BeginScene2D(*in.device);
    DrawPlayerScreen(in);
    if (in.sound) in.sound->UpdateSpectrumLevel(elapsed);
    UpdateButtons(in);
    in.device->EndScene();
}

const char* Show::CaptionAt(float t) {
    if (!(t > kCaptions[0].from && t < kCaptionsEnd)) return nullptr;
    const char* line = kCaptions[0].line;
    for (const CaptionRow& row : kCaptions)
        if (t >= row.from) line = row.line;
    return line;
}

void Show::DrawPlayerScreen(const FrameInput& in) {
    const float t = elapsed;
    graphics::Device& device = *in.device;
    char text[kTextBufferSize];

    if (panelPicture) panelPicture->Draw();

    const char* title = in.sound ? in.sound->tracks()[size_t(in.sound->currentTrack())].title : nullptr;
    if (title != titleShown) {
        // For whoever watches the log: the title as it appears on screen.
        Log("Player::Title(%s)", title ? title : "");
        titleShown = title;
    }
    if (title) {
        std::snprintf(text, sizeof text, "%s", title);
        DrawText(titleFont.get(), text, kTitleX, kTitleY, kTitleColour);
    }
    if (const char* caption = CaptionAt(t)) {
        std::snprintf(text, sizeof text, "%s", caption);
        DrawText(captionFont.get(), text, kCaptionX, kCaptionY, kOpaqueWhite);
    }
    DrawAt(cursorImage.get(), in.mouseX, in.mouseY);

    // The low-quality device keeps its own blend states and nothing moves.
    if (in.lowQuality) return;

    // Added on top: band, strips and slide light up what lies beneath.
    device.SetRenderState(graphics::RenderState::SrcBlend, graphics::kBlendSrcAlpha);
    device.SetRenderState(graphics::RenderState::DestBlend, graphics::kBlendOne);

    const float level = in.sound ? in.sound->spectrumLevel() : 0.0f;
    if (bandPicture) {
        bandPicture->SetPosition(0, kBandY);
        bandPicture->SetAlpha(AlphaOf(level));
        bandPicture->Draw();
    }
    DrawAt(strip1.get(), Truncate(strip1X), kStrip1Y);
    DrawAt(strip2.get(), Truncate(strip2X), kStrip2Y);
    MoveStrips();

    if (t - lastSlideTime >= 40) UpdateSlideshow(in);

    device.SetRenderState(graphics::RenderState::SrcBlend, graphics::kBlendSrcAlpha);
    device.SetRenderState(graphics::RenderState::DestBlend, graphics::kBlendInvSrcAlpha);
}

// The first strip swings between −2545 and 2645; the second drifts left
// for good, whichever way the first is going.
void Show::MoveStrips() {
    if (stripsMovingLeft) {
        strip1X -= 0.5f;
        strip2X -= 1.0f;
        if (strip1X < -2545) stripsMovingLeft = false;
    } else {
        strip1X += 0.5f;
        strip2X -= 1.0f;
        if (strip1X > 2645) stripsMovingLeft = true;
    }
}

// Slides 1 and 3 glide left to right, slide 2 top to bottom, half a pixel a
// frame, each added with the bass level as alpha; 40 s pass between them.
void Show::UpdateSlideshow(const FrameInput& in) {
    const float t = elapsed;
    const uint32_t alpha = AlphaOf(in.sound ? in.sound->spectrumLevel() : 0.0f);
    auto draw = [&](graphics::Panel* slide, int32_t x, int32_t y) {
        if (!slide) return;
        slide->SetPosition(x, y);
        slide->SetAlpha(alpha);
        slide->Draw();
    };
    switch (slideState) {
    case 1:
    case 3:
        draw(slideState == 1 ? slide1.get() : slide3.get(), Truncate(slideX), 0);
        slideX += 0.5f;
        if (slideX > 645) {
            slideX = -1030.0f;
            slideState = slideState == 1 ? 2 : 1;
            lastSlideTime = t;
        }
        break;
    case 2:
        draw(slide2.get(), 0, Truncate(slideY));
        slideY += 0.5f;
        if (slideY > 485) {
            slideY = -770.0f;
            slideState = 3;
            lastSlideTime = t;
        }
        break;
    default: break;
    }
}

// --- Panel buttons -----------------------------------------------------------

// Held over its box, a button shows its pressed image and clicks at most
// every 0.2 s; the click time is shared, so one click a frame at most.
void Show::UpdateButtons(const FrameInput& in) {
    const float t = elapsed;
    for (Button& b : buttons) {
        const bool over = b.left <= in.mouseX && in.mouseX <= b.right && b.top <= in.mouseY && in.mouseY <= b.bottom;
        if (!over || !in.mouseDown) {
            b.clicked = false;
            continue;
        }
        DrawAt(b.pressedImage.get(), b.left, b.top);
        if (t - lastClickTime >= 0.2f) {
            b.clicked = true;
            lastClickTime = t;
        } else {
            b.clicked = false;
        }
    }
}

}  // namespace presentation
