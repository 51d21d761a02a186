// The show on an archive of bombs: a valid 30000x30000 PNG, a PNG header
// claiming as much, and members whose headers claim far more than a picture
// or a module may be. Each is refused with one line saying why before
// anything is allocated for it, the specified line of a failed load follows,
// and the show goes on around the gaps as for any damaged member.
#include <algorithm>

#include "show_fixture.h"

namespace {

using showtest::ShowTest;

bool Logged(const std::string& line) {
    const auto& lines = showtest::LoggedLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t CountStartingWith(const std::string& prefix) {
    const auto& lines = showtest::LoggedLines();
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Replaces the member called `name` (keeping its place) with `bytes`, or
// only its claimed size when `bytes` is empty.
void Replace(std::vector<testsupport::Member>& members, const char* name, std::vector<uint8_t> bytes,
             uint32_t claimedSize = 0) {
    for (testsupport::Member& m : members)
        if (m.name == name) {
            if (!bytes.empty()) m.bytes = std::move(bytes);
            m.claimedSize = claimedSize;
            return;
        }
    ADD_FAILURE() << "no member " << name;
}

TEST_F(ShowTest, PictureAndMemberBombsAreRefusedAndTheShowGoesOn) {
    std::vector<testsupport::Member> members = showtest::AssetMembers(nullptr, showtest::BankMembers(2.0));
    Replace(members, "panel.kvx", testsupport::EncodeBlankPng(30000, 30000));
    Replace(members, "credits.kvx", testsupport::PngHeaderOnly(30000, 30000));
    Replace(members, "pic1.kvx", {}, 100u << 20);
    Replace(members, "lantern.mo3", {}, 1500u << 20);
    Replace(members, "ticktock.mo3", {}, resources::kMaxModuleMemberBytes + 1);
    // At the bound a member is still taken (its buffer is as large as the claim).
    Replace(members, "horizon.mo3", {}, resources::kMaxModuleMemberBytes);
    Load(members);

    EXPECT_TRUE(Logged("Panel::Refused(panel.kvx: a PNG picture of 30000x30000 pixels, larger than 4096x4096)"));
    EXPECT_TRUE(Logged("Panel::Refused(credits.kvx: a PNG picture of 30000x30000 pixels, larger than 4096x4096)"));
    EXPECT_TRUE(Logged("Panel::Refused(pic1.kvx: 104857600 bytes unpacked, more than the 33554432 a picture may have)"));
    EXPECT_TRUE(Logged("InitSound::Refused(0 lantern.mo3: 1572864000 bytes unpacked, more than the 67108864 a module "
                       "may have)"));
    EXPECT_TRUE(Logged("InitSound::Refused(1 ticktock.mo3: 67108865 bytes unpacked, more than the 67108864 a module "
                       "may have)"));
    EXPECT_EQ(CountStartingWith("Panel::Refused("), 3u) << "one line for each refusal";
    EXPECT_EQ(CountStartingWith("InitSound::Refused("), 2u);
    // The lines every failed load gets stay.
    for (const char* member : {"panel.kvx", "credits.kvx", "pic1.kvx"})
        EXPECT_TRUE(Logged("Panel::SetTextureMem(" + std::string(member) + ")")) << member;
    EXPECT_EQ(CountStartingWith("Panel::SetTextureMem("), 3u);
    EXPECT_TRUE(Logged("InitSound::Music(0 lantern.mo3): not loaded"));
    EXPECT_TRUE(Logged("InitSound::Music(1 ticktock.mo3): not loaded"));
    EXPECT_TRUE(Logged("InitSound::Music(2 horizon.mo3): loaded"));
    EXPECT_TRUE(Logged("InitSound::Music(11 witherd.mo3): loaded"));
    // One notice for each member refused, in the order of the loads, and
    // none for the member at the bound or any other that loaded.
    EXPECT_EQ(showtest::GivenNotices(),
              (std::vector<std::string>{"member lantern.mo3", "member ticktock.mo3", "member pic1.kvx",
                                        "member credits.kvx", "member panel.kvx"}));

    EXPECT_FALSE(show.Assets().Picture(resources::Picture::Panel)->HasTexture());
    EXPECT_FALSE(show.Assets().Picture(resources::Picture::Credits)->HasTexture());
    EXPECT_FALSE(show.Assets().Picture(resources::Picture::Slide1)->HasTexture());
    EXPECT_TRUE(show.Assets().Picture(resources::Picture::Slide2)->HasTexture());
    EXPECT_TRUE(show.Assets().Picture(resources::Picture::Cursor)->HasTexture()) << "loading went on after the refusals";
    EXPECT_EQ(sound.tracks()[0].music, 0u);
    EXPECT_EQ(sound.tracks()[1].music, 0u);
    EXPECT_NE(sound.tracks()[2].music, 0u);

    // The player screen: the untextured panel, the pointer on it, and the
    // playlist passing over the two tracks that did not load.
    sound.StartFirstTrack();
    EnterPlayer();
    mouseX = 100;
    mouseY = 100;
    for (double t = 30.0; t < 30.2; t += 1.0 / 30) EXPECT_EQ(FrameAt(t), presentation::FrameResult::Continue);
    EXPECT_EQ(ScreenAt(600, 200), 0xFFFFFFFFu) << "the background drawn without texture";
    EXPECT_EQ(ScreenAt(110, 110), showtest::kCursor);
    EXPECT_EQ(sound.currentTrack(), 2);
    EXPECT_TRUE(Logged("Player::Title('Open Horizon'  by Orrin)"));
}

}  // namespace
