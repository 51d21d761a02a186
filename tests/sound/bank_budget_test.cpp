// The bank's one memory budget: what each module holds once libopenmpt has
// loaded it counts, beside the pictures' share, and a module that would take
// the bank past the budget is refused with a line while the others play.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "compressed_module.h"
#include "resources/assets.h"
#include "sound/sound_system.h"
#include "sound/sound_system_testing.h"
#include "test_support.h"
#include "xm/module_builder.h"

namespace {

using sound::SoundSystem;

constexpr int kRate = 44100;
constexpr uint64_t kMiB = uint64_t(1) << 20;

std::vector<uint8_t> SmallModule(int index) {
    xm::TestModuleOptions o;
    o.title = "small " + std::to_string(index);
    o.frequencyHz = 220.0 + 40.0 * index;
    o.seconds = 3.0;
    return xm::BuildTestModule(o);
}

// The bank's members in their places, each made by `make`.
template <typename Make>
std::string WriteBank(const std::string& name, Make make) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    for (int i = 0; i < sound::kTrackCount; ++i) members.emplace_back(resources::kTracks[i].member, make(i));
    const std::string path = soundtest::TempPath(name);
    soundtest::WriteFile(path, soundtest::StoredRar(members));
    return path;
}

// One refusal line taken apart.
struct Refusal {
    int track = -1;
    uint64_t cost = 0, left = 0, budget = 0;
};

std::vector<Refusal> RefusalsIn(const std::vector<std::string>& lines) {
    static const std::regex kLine(
        R"(InitSound::Refused\((\d+) [a-z]+\.mo3: (\d+) bytes once loaded, more than the (\d+) left of the (\d+)-byte bank budget\))");
    std::vector<Refusal> found;
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, kLine))
            found.push_back({std::stoi(m[1]), std::stoull(m[2]), std::stoull(m[3]), std::stoull(m[4])});
    }
    return found;
}

std::vector<int> LoadedTracks(const SoundSystem& sys) {
    std::vector<int> loaded;
    for (int i = 0; i < sound::kTrackCount; ++i)
        if (sys.tracks()[i].music != 0) loaded.push_back(i);
    return loaded;
}

std::vector<int> AllBut(std::vector<int> left_out) {
    std::vector<int> tracks;
    for (int i = 0; i < sound::kTrackCount; ++i)
        if (std::find(left_out.begin(), left_out.end(), i) == left_out.end()) tracks.push_back(i);
    return tracks;
}

TEST(BankBudget, ModuleThatExpandsPastItIsRefusedAndTheOthersPlay) {
    // 32 MiB of samples once decoded from a member of 2 MiB, well inside
    // what a module member may be: only the budget can stop it.
    constexpr int kBig = 4;
    const std::vector<uint8_t> expanding = soundtest::ExpandingModule(16u << 20);
    ASSERT_LT(expanding.size(), resources::kMaxModuleMemberBytes / 16);
    const std::string archive =
        WriteBank("budget_expanding.rar", [&](int i) { return i == kBig ? expanding : SmallModule(i); });

    {
        // The disk's own budget takes it: the module is sound.
        soundtest::LogCapture log;
        SoundSystem sys(SoundSystem::Mode::Offline);
        resources::AssetSource assets(archive.c_str(), "");
        ASSERT_TRUE(sys.InitSound(0, kRate, 0, assets));
        EXPECT_EQ(LoadedTracks(sys), AllBut({}));
        EXPECT_TRUE(RefusalsIn(log.lines()).empty());
    }

    soundtest::LogCapture log;
    SoundSystem sys(SoundSystem::Mode::Offline);
    const uint64_t budget = resources::kPictureBankBytes + 24 * kMiB;
    sys.SetBankBudgetForTesting(budget);
    resources::AssetSource assets1(archive.c_str(), "");
    ASSERT_TRUE(sys.InitSound(0, kRate, 0, assets1));
    EXPECT_EQ(LoadedTracks(sys), AllBut({kBig}));

    const std::vector<Refusal> refusals = RefusalsIn(log.lines());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].track, kBig);
    EXPECT_GE(refusals[0].cost, 32 * kMiB);
    EXPECT_LT(refusals[0].left, 24 * kMiB);   // the four before it took their part
    EXPECT_EQ(refusals[0].budget, budget);
    // The refusal comes right before the line every track gets.
    const auto& lines = log.lines();
    auto at = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("InitSound::Refused(4 "); });
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), "InitSound::Music(4 dunes.mo3): not loaded");

    // The show goes on: Next from track 3 passes over the refused one and
    // plays track 5.
    sys.SetPlaylistForTesting(kBig - 1, true, false);
    ASSERT_TRUE(sys.StartFirstTrack());
    sys.UpdateTransport({false, false, false, true});
    sys.UpdateTransport({});
    EXPECT_EQ(sys.currentTrack(), kBig + 1);
    EXPECT_TRUE(sys.output().IsActive(sys.tracks()[kBig + 1].music));
    soundtest::Render(sound::SoundSystemTesting::Output(sys), 0.2);
    EXPECT_GT(soundtest::Peak(soundtest::Render(sound::SoundSystemTesting::Output(sys), 0.2)), 0.05f);
}

// Every module holds about 5.4 MiB once loaded (4 MiB of samples from a
// member of 256 KiB, and the library's own state): the budget is one for the
// whole bank, spent module by module after the pictures' share.
TEST(BankBudget, IsSpentByTheWholeBankAfterThePicturesShare) {
    const std::vector<uint8_t> expanding = soundtest::ExpandingModule(2u << 20);
    const std::string archive = WriteBank("budget_shared.rar", [&](int) { return expanding; });
    struct Case {
        const char* what;
        uint64_t budget;
        std::vector<int> loaded;
    };
    const Case cases[] = {
        {"two modules' room after the pictures", resources::kPictureBankBytes + 12 * kMiB, {0, 1}},
        {"the pictures' share alone", resources::kPictureBankBytes, {}},
        {"less than the pictures' share", resources::kPictureBankBytes / 2, {}},
        {"the disk's own budget", resources::kBankBudgetBytes, AllBut({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        soundtest::LogCapture log;
        SoundSystem sys(SoundSystem::Mode::Offline);
        sys.SetBankBudgetForTesting(c.budget);
        resources::AssetSource assets2(archive.c_str(), "");
        ASSERT_TRUE(sys.InitSound(0, kRate, 0, assets2));
        EXPECT_EQ(LoadedTracks(sys), c.loaded);
        const std::vector<Refusal> refusals = RefusalsIn(log.lines());
        EXPECT_EQ(refusals.size(), size_t(sound::kTrackCount) - c.loaded.size());
        for (const Refusal& r : refusals) {
            EXPECT_GT(r.cost, r.left);
            EXPECT_EQ(r.budget, c.budget);
            EXPECT_GE(r.cost, 4 * kMiB);
        }
        // What is left shrinks by what each loaded module holds.
        if (c.loaded.size() == 2) {
            ASSERT_FALSE(refusals.empty());
            EXPECT_LT(refusals[0].left, 12 * kMiB - 8 * kMiB);
        }
    }
}

}  // namespace
