// A Show on a real headless device and an offline sound output, timed by a
// clock the test sets. Every picture of the asset set is a solid colour, so
// that a pixel read back tells which picture lies where and how bright.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "log/log.h"
#include "presentation/show.h"
#include "resources/assets.h"
#include "sound/sound_system.h"
#include "support/headless.h"
#include "support/test_images.h"
#include "xm/module_builder.h"

namespace presentation {
// Failures name the phase and the slide state by their numbers.
inline void PrintTo(Phase p, std::ostream* os) { *os << "Phase " << int(p); }
inline void PrintTo(SlideState s, std::ostream* os) { *os << "SlideState " << int(s); }
}  // namespace presentation

namespace showtest {

using resources::Picture;

// Opaque colours of the test pictures.
inline constexpr uint32_t kLogo1 = 0xFFFF0000;
inline constexpr uint32_t kLogo2 = 0xFF00FF00;
inline constexpr uint32_t kCredits = 0xFF0000FF;
inline constexpr uint32_t kPanel = 0xFF202020;
inline constexpr uint32_t kBand = 0xFF400000;
inline constexpr uint32_t kStrip1 = 0xFF004000;
inline constexpr uint32_t kStrip2 = 0xFF000040;
inline constexpr uint32_t kSlide1 = 0xFF101000;
inline constexpr uint32_t kSlide2 = 0xFF001010;
inline constexpr uint32_t kSlide3 = 0xFF100010;
inline constexpr uint32_t kCursor = 0xFF000080;
inline constexpr uint32_t kPressed[4] = {0xFF808000, 0xFF800080, 0xFF008080, 0xFF804000};

inline uint32_t ColourOf(Picture p) {
    switch (p) {
    case Picture::IntroLogo1: return kLogo1;
    case Picture::IntroLogo2: return kLogo2;
    case Picture::Credits: return kCredits;
    case Picture::Panel: return kPanel;
    case Picture::Band: return kBand;
    case Picture::Strip1: return kStrip1;
    case Picture::Strip2: return kStrip2;
    case Picture::Slide1: return kSlide1;
    case Picture::Slide2: return kSlide2;
    case Picture::Slide3: return kSlide3;
    case Picture::Cursor: return kCursor;
    case Picture::StopPressed: return kPressed[0];
    case Picture::PlayPressed: return kPressed[1];
    case Picture::PreviousPressed: return kPressed[2];
    case Picture::NextPressed: return kPressed[3];
    case Picture::Count: break;
    }
    return 0;
}

// Every picture as a small solid PNG (stretched to its size when loaded),
// leaving out `missing`, plus any extra members.
inline std::vector<testsupport::Member> AssetMembers(const char* missing = nullptr,
                                                     std::vector<testsupport::Member> extra = {}) {
    std::vector<testsupport::Member> members = std::move(extra);
    for (size_t i = 0; i < resources::kPictures.size(); ++i) {
        const char* name = resources::kPictures[i].member;
        if (missing && std::string(name) == missing) continue;
        std::vector<uint32_t> pixels(8 * 8, ColourOf(Picture(i)));
        members.push_back({name, testsupport::EncodePng(8, 8, pixels)});
    }
    return members;
}

// The twelve tracks as test modules of `seconds` each, one pitch a track.
inline std::vector<testsupport::Member> BankMembers(double seconds) {
    std::vector<testsupport::Member> modules;
    for (size_t i = 0; i < resources::kTrackCount; ++i) {
        xm::TestModuleOptions o;
        o.frequencyHz = 110.0 + 20.0 * double(i);
        o.seconds = seconds;
        modules.push_back({resources::kTracks[i].member, xm::BuildTestModule(o)});
    }
    return modules;
}

inline int Red(uint32_t argb) { return int((argb >> 16) & 0xFF); }
inline int Green(uint32_t argb) { return int((argb >> 8) & 0xFF); }
inline int Blue(uint32_t argb) { return int(argb & 0xFF); }

// Log lines captured while a test runs.
inline std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}
inline void CaptureLine(const char* line) { LoggedLines().emplace_back(line); }

// The notices given (logging::Notice), as "member panel.kvx" or "archive <text>".
inline std::vector<std::string>& GivenNotices() {
    static std::vector<std::string> notices;
    return notices;
}
inline void CaptureNotice(logging::NoticeKind kind, const char* text) {
    GivenNotices().push_back(std::string(kind == logging::NoticeKind::ArchiveUnreadable ? "archive " : "member ") +
                             text);
}

// The show with its device, its offline sound output and the input of a
// frame: everything a frame needs, on whichever device it is handed.
class ShowRig {
public:
    static constexpr uint32_t kStartMs = 1000;

    ShowRig() = default;
    ~ShowRig() { Stop(); }
    ShowRig(const ShowRig&) = delete;
    ShowRig& operator=(const ShowRig&) = delete;

    // Writes the archive, opens the offline output with the bank it holds
    // and loads the asset set from it.
    void Load(std::vector<testsupport::Member> members = AssetMembers()) {
        testsupport::WriteFile(archive_, testsupport::MakeStoredArchive(members));
        resources::AssetSource assets(archive_.c_str(), "");
        ASSERT_TRUE(sound.InitSound(0, 44100, 0, assets));
        sound.SetVolume(100);
        show.InitDuzAdar(device.get(), assets);
    }
    // The assets and the sound output go; the device stays.
    void Stop() {
        show.DeleteAssets();
        sound.ShutdownSound();
    }

    presentation::FrameInput Input() {
        presentation::FrameInput in{keys};
        in.mouseX = mouseX;
        in.mouseY = mouseY;
        in.mouseDown = mouseDown;
        in.startTimeMs = float(kStartMs);
        in.lowQuality = lowQuality;
        in.device = device.get();
        in.sound = &sound;
        in.clock = &clock;
        return in;
    }

    void SetTime(double seconds) { nowMs = kStartMs + uint32_t(std::llround(seconds * 1000.0)); }
    presentation::FrameResult FrameAt(double seconds) {
        SetTime(seconds);
        return show.RenderFrame(Input());
    }
    // The pictures of the asset set in the order of resources::kPictures.
    std::array<graphics::Panel*, resources::kPictures.size()> PicturesInTableOrder() {
        std::array<graphics::Panel*, resources::kPictures.size()> pictures{};
        for (size_t i = 0; i < pictures.size(); ++i) pictures[i] = show.Assets().Picture(resources::Picture(i));
        return pictures;
    }
    // Skips the intro: the show as it stands in its first player frame.
    void EnterPlayer() {
        show.SetPhase(presentation::Phase::Player);
    }
    std::vector<uint32_t> Screen() {
        std::vector<uint32_t> pixels(640 * 480);
        EXPECT_TRUE(device && device->ReadPixels(pixels));
        return pixels;
    }
    uint32_t ScreenAt(int x, int y) { return testsupport::At(Screen(), x, y); }
    static uint32_t AlphaOf(const graphics::Panel& p) { return p.Vertices()[0].diffuse >> 24; }

    std::unique_ptr<graphics::Device> device;
    sound::SoundSystem sound{sound::SoundSystem::Mode::Offline};
    presentation::Show show;
    std::array<uint8_t, 256> keys{};
    int32_t mouseX = 620, mouseY = 470;   // out of the way of everything tested
    bool mouseDown = false;
    bool lowQuality = false;
    uint32_t nowMs = kStartMs;
    presentation::Clock clock = [this] { return nowMs; };
    testsupport::ScopedWorkDir workDir;
    std::string archive_ = "nb.dat";
};

class ShowTest : public testsupport::HeadlessTest, public ShowRig {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        device = MakeDevice(Choices());
        ASSERT_TRUE(device);
        LoggedLines().clear();
        logging::SetSink(CaptureLine);
        GivenNotices().clear();
        logging::SetNoticeSink(CaptureNotice);
    }
    void TearDown() override {
        Stop();
        logging::SetSink(nullptr);
        logging::SetNoticeSink(nullptr);
    }
    virtual graphics::DeviceChoices Choices() const { return {}; }
};

}  // namespace showtest
