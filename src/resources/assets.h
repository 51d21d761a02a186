// What the disk reads from its archive, written down once: every picture
// with the size it is shown at, in load order; the fonts; the twelve tracks
// with their titles; the four buttons' hit boxes. The presentation, the
// sound bank, `nbtool demo`, the benchmarks and the tests all read this list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace resources {

inline constexpr const char* kArchiveName = "nb.dat";

// The pictures, in the order they are loaded.
enum class Picture : size_t {
    Slide1,        // moves left to right
    Slide2,        // moves top to bottom
    Strip1,        // first logo strip, y 381
    Strip2,        // second logo strip, y 435
    Band,          // lit by the bass, y 263
    Slide3,        // moves left to right
    Credits,       // outro
    IntroLogo1,    // intro, 0 to 15 s
    IntroLogo2,    // intro, 15 to 30 s
    Panel,         // player background with the control panel
    Cursor,        // the mouse pointer
    StopPressed,
    PlayPressed,
    PreviousPressed,
    NextPressed,
    Count,
};

struct PictureAsset {
    const char* member;
    int width, height;   // on-screen size; the picture is stretched to it
};

inline constexpr std::array<PictureAsset, size_t(Picture::Count)> kPictures = {{
    {"pic1.kvx", 1024, 768},
    {"pic3.kvx", 1024, 768},
    {"napis1.kvx", 439, 50},
    {"napis2.kvx", 112, 21},
    {"pic22.kvx", 640, 97},
    {"pic4.kvx", 1024, 768},
    {"credits.kvx", 640, 480},
    {"kvx_logo.kvx", 640, 480},
    {"nb_logo.kvx", 640, 480},
    {"panel.kvx", 640, 480},
    {"kursor1.png", 32, 32},
    {"stop_on.png", 50, 44},
    {"play_on.png", 62, 58},
    {"prev_on.png", 70, 67},
    {"next_on.png", 83, 79},
}};

inline constexpr const PictureAsset& PictureOf(Picture p) { return kPictures[size_t(p)]; }

// How much a member may claim before anything is allocated for it. An
// archive of a few megabytes can claim gigabytes (a member's unpacked size, a
// picture's width and height), and the disk must neither die nor swallow the
// machine on such a file, so each claim is checked against a bound for its
// kind, kept well above anything the disk has a use for.
//
// A picture's unpacked member: the largest the disk draws is 1024x768, which
// even as an uncompressed image is 3 MiB.
inline constexpr uint32_t kMaxPictureMemberBytes = 32u << 20;
// A picture's size as its header gives it, per side: 4096x4096 ARGB pixels
// are 64 MiB once decoded, four times the disk's largest picture per side.
inline constexpr uint32_t kMaxPictureSide = 4096;
// A module's unpacked member: tracker modules of an hour's music stay far
// below this; the module library holds about the member's size again.
inline constexpr uint32_t kMaxModuleMemberBytes = 64u << 20;

// The whole bank once loaded, pictures and modules together. A member's bound
// says nothing about what it becomes: a module of a few megabytes can hold
// samples that its format stores compressed and that the module library
// holds decoded, many times the member's size (16 times for IT's sample
// compression). So what the bank holds after loading is bounded as well.
// 512 MiB is far above the disk's own bank (the demo's twelve songs and
// fifteen pictures hold about 31 MiB) and well inside what a machine that
// plays the disk has.
inline constexpr uint64_t kBankBudgetBytes = uint64_t(512) << 20;
// A loaded picture holds 32-bit pixels at the size it is shown at, whatever
// its file held: it is stretched once, at load, and the decoded original is
// released (see graphics::Device::CreateTextureFromFileInMemory).
inline constexpr uint64_t kPictureBytesPerPixel = 4;
// The pictures' share of the bank: every picture as it is held, known from
// the list above before anything loads. The modules load first, and what is
// left for them is the budget less this share, so that the show always has
// room for its pictures.
constexpr uint64_t PictureBankBytes() {
    uint64_t bytes = 0;
    for (const PictureAsset& picture : kPictures)
        bytes += uint64_t(picture.width) * uint64_t(picture.height) * kPictureBytesPerPixel;
    return bytes;
}
inline constexpr uint64_t kPictureBankBytes = PictureBankBytes();
static_assert(kPictureBankBytes < kBankBudgetBytes / 4, "the pictures leave the modules most of the bank");

// The three fonts are made after the panel picture and before the pointer.
inline constexpr Picture kFontsBefore = Picture::Cursor;

struct FontAsset {
    const char* face;
    int height;    // cell height in pixels
    bool bold;
};
enum class FontRole : size_t { Small, Title, Caption, Count };
inline constexpr std::array<FontAsset, size_t(FontRole::Count)> kFonts = {{
    {"Arial", 12, false},
    {"Arial", 16, true},
    {"Arial", 18, false},
}};

// The four panel buttons in processing order: inclusive hit box in screen
// pixels and the picture drawn from its top-left corner while it is held.
struct ButtonAsset {
    int left, top, right, bottom;
    Picture pressed;
};
inline constexpr std::array<ButtonAsset, 4> kButtons = {{
    {361, 40, 405, 77, Picture::StopPressed},
    {293, 37, 345, 84, Picture::PlayPressed},
    {226, 59, 286, 113, Picture::PreviousPressed},
    {162, 98, 230, 167, Picture::NextPressed},
}};

// The module bank in play order, with the title shown while each plays.
struct TrackAsset {
    const char* member;
    const char* title;
};
inline constexpr size_t kTrackCount = 12;
inline constexpr std::array<TrackAsset, kTrackCount> kTracks = {{
    {"lantern.mo3", "'Lantern Rain'  by Orrin"},
    {"ticktock.mo3", "'Tick...tock...'  by Orrin"},
    {"horizon.mo3", "'Open Horizon'  by Orrin"},
    {"drifted.mo3", "'Drifted Far'  by Orrin"},
    {"dunes.mo3", "'Across the Dunes'  by Orrin"},
    {"harbour.mo3", "'Night Harbour'  by Orrin"},
    {"thaw.mo3", "'Waiting for Thaw'  by Orrin"},
    {"pulsar.mo3", "'Pulsar'  by Bexley"},
    {"seedling.mo3", "'Seedling'  by Bexley"},
    {"moonlit.mo3", "'Moonlit '  by Bexley"},
    {"cantara.mo3", "'Cantara'  by Tamsin"},
    {"witherd.mo3", "'Withered Bloom'  by Tamsin"},
}};

}  // namespace resources
