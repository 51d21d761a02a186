// An archive opened once and read member by member must give, read after
// read, exactly what a walk of its own gives for each name: the same bytes,
// the same refusal, the same claimed size and bound. Checked on every real
// and damaged fixture archive and on solid and encrypted archives made here,
// in orders that make a solid stream go on, skip members and start again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/writer.h"
#include "log/stage.h"

namespace {

const std::string kRarDir = std::string(NB_SHARED_DIR) + "/fixtures/rar/";

struct Outcome {
    archive::Refusal refusal;
    uint32_t claimedSize;
    bool overLimit;
    std::vector<uint8_t> bytes;
    bool operator==(const Outcome&) const = default;
};

Outcome From(const archive::BoundedExtraction& e) {
    return {e.refusal, e.claimedSize, e.overLimit, {e.buffer.bytes().begin(), e.buffer.bytes().end()}};
}

std::vector<std::string> MemberNames(const std::string& path) {
    std::vector<std::string> names;
    for (const archive::BlockInfo& block : archive::ListArchive(path.c_str()).blocks)
        if (block.headType == archive::kFileBlock) names.push_back(block.name);
    return names;
}

// The reads: every member in archive order, then backwards (each one a
// restart of a solid stream), then the first and last again, and a name no
// archive has; each read against ExtractMemberWithin of the same name.
void ExpectReadsMatchOwnWalks(const std::string& path, const char* password, uint32_t limit) {
    std::vector<std::string> order = MemberNames(path);
    std::vector<std::string> backwards(order.rbegin(), order.rend());
    order.insert(order.end(), backwards.begin(), backwards.end());
    if (!backwards.empty()) {
        order.push_back(backwards.back());
        order.push_back(backwards.front());
    }
    order.push_back("no-such-member.bin");
    archive::OpenedArchive opened(path.c_str(), password);
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i) + ": " + order[i] + " within " + std::to_string(limit));
        const Outcome alone = From(archive::ExtractMemberWithin(order[i].c_str(), path.c_str(), password, limit));
        EXPECT_EQ(From(opened.ExtractWithin(order[i].c_str(), limit)), alone);
    }
}

class OpenedArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("nb-opened-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Pack(const std::string& name, const std::vector<archive::PackMember>& members,
                     const archive::PackOptions& options) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(archive::PackArchive(members, options, bytes).ok());
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    std::filesystem::path dir_;
};

// Members that refer to each other, so that a solid member decoded without
// the ones before it comes out wrong.
std::vector<archive::PackMember> Related(size_t count) {
    std::vector<archive::PackMember> members;
    std::vector<uint8_t> text;
    for (size_t i = 0; i < count; ++i) {
        for (size_t k = 0; k < 3000 + 700 * i; ++k) text.push_back(uint8_t("solid stream "[k % 13] + (k / 997) % 3));
        std::string name = "m";   // appended, not added: GCC 12 warns falsely on "m" + std::string
        name += std::to_string(i) + ".bin";
        members.push_back({name, text});
    }
    return members;
}

TEST_F(OpenedArchiveTest, RealArchivesReadAsTheirOwnWalksInEveryOrder) {
    std::vector<std::pair<std::string, std::string>> seen;   // archive, password
    std::ifstream cases(kRarDir + "cases.tsv");
    std::string line;
    std::getline(cases, line);
    while (std::getline(cases, line)) {
        const std::string file = line.substr(0, line.find('\t'));
        const size_t memberEnd = line.find('\t', file.size() + 1);
        const std::string password = line.substr(memberEnd + 1, line.find('\t', memberEnd + 1) - memberEnd - 1);
        if (std::find(seen.begin(), seen.end(), std::pair(file, password)) == seen.end()) seen.push_back({file, password});
    }
    ASSERT_GE(seen.size(), 8u);
    for (const auto& [file, password] : seen) {
        SCOPED_TRACE(file + " with password '" + password + "'");
        ExpectReadsMatchOwnWalks(kRarDir + file, password.empty() ? nullptr : password.c_str(), UINT32_MAX);
        // A bound that refuses the larger members leaves them out of a solid
        // stream's reads, which must still decode the ones after them.
        ExpectReadsMatchOwnWalks(kRarDir + file, password.empty() ? nullptr : password.c_str(), 4096);
    }
}

TEST_F(OpenedArchiveTest, DamagedArchivesAreRefusedAsTheirOwnWalksRefuseThem) {
    size_t archives = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kRarDir + "hostile")) {
        if (entry.path().extension() != ".rar") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ExpectReadsMatchOwnWalks(entry.path().string(), nullptr, UINT32_MAX);
        ExpectReadsMatchOwnWalks(entry.path().string(), "secret", 1u << 16);
        ++archives;
    }
    EXPECT_GE(archives, 10u);
}

TEST_F(OpenedArchiveTest, SolidAndEncryptedArchivesMadeHere) {
    for (bool solid : {false, true}) {
        for (const char* password : {"", "assets"}) {
            SCOPED_TRACE(std::string(solid ? "solid" : "not solid") + ", password '" + password + "'");
            archive::PackOptions options;
            options.solid = solid;
            options.password = password;
            const std::string path = Pack("made.rar", Related(6), options);
            ExpectReadsMatchOwnWalks(path, password, UINT32_MAX);
            ExpectReadsMatchOwnWalks(path, password, 5000);
            // The wrong password: every read refused or wrong as its own walk's.
            ExpectReadsMatchOwnWalks(path, "wrong", UINT32_MAX);
        }
    }
}

TEST_F(OpenedArchiveTest, SolidMembersReadOutOfOrderComeOutWhole) {
    archive::PackOptions options;
    options.solid = true;
    const std::vector<archive::PackMember> members = Related(5);
    const std::string path = Pack("solid.rar", members, options);
    archive::OpenedArchive opened(path.c_str(), nullptr);
    for (size_t i : {3u, 4u, 0u, 2u, 2u, 1u, 4u}) {
        SCOPED_TRACE(members[i].name);
        archive::BoundedExtraction read = opened.ExtractWithin(members[i].name.c_str(), UINT32_MAX);
        ASSERT_EQ(read.refusal, archive::Refusal::None);
        EXPECT_TRUE(std::ranges::equal(read.buffer.bytes(), members[i].data));
    }
}

// The file is opened and walked once: what the path names later does not
// change what the reads give.
TEST_F(OpenedArchiveTest, ReadsComeFromTheFileOpenedAtTheStart) {
    const std::vector<archive::PackMember> members = Related(3);
    const std::string path = Pack("kept.rar", members, {});
    archive::OpenedArchive opened(path.c_str(), nullptr);
    std::filesystem::remove(path);
    Pack("kept.rar", {{"m0.bin", {1, 2, 3}}}, {});
    for (const archive::PackMember& member : members) {
        archive::BoundedExtraction read = opened.ExtractWithin(member.name.c_str(), UINT32_MAX);
        ASSERT_EQ(read.refusal, archive::Refusal::None) << member.name;
        EXPECT_TRUE(std::ranges::equal(read.buffer.bytes(), member.data)) << member.name;
    }
    // And an archive missing when the source is made stays missing.
    archive::OpenedArchive missing((dir_ / "absent.rar").c_str(), nullptr);
    Pack("absent.rar", members, {});
    EXPECT_EQ(missing.ExtractWithin("m0.bin", UINT32_MAX).refusal, archive::Refusal::CannotOpen);
}

// The loads' figures (bench/web/loads.mjs) count each stage's own time from
// its marks: the archive is walked once, when it is opened, never by a read;
// each read is one unpacking, and the deciphering of its packed bytes is
// marked inside it, so that it is counted apart from the unpacking. A plain
// archive has nothing to decipher.
std::vector<std::pair<logging::Stage, bool>> gMarks;
void RecordMark(logging::Stage stage, bool begins) { gMarks.push_back({stage, begins}); }

TEST_F(OpenedArchiveTest, StageMarksShowOneWalkAndTheDecipheringInsideEachRead) {
    using logging::Stage;
    const std::vector<archive::PackMember> members = Related(3);
    for (const char* password : {"assets", ""}) {
        SCOPED_TRACE(std::string("password '") + password + "'");
        archive::PackOptions options;
        options.password = password;
        const std::string path = Pack("marked.rar", members, options);
        gMarks.clear();
        logging::SetStageSink(RecordMark);
        {
            archive::OpenedArchive opened(path.c_str(), password);
            for (const char* name : {"m2.bin", "m0.bin", "m2.bin"})
                ASSERT_EQ(opened.ExtractWithin(name, UINT32_MAX).refusal, archive::Refusal::None) << name;
        }
        logging::SetStageSink(nullptr);
        const std::vector<std::pair<Stage, bool>> walk = {{Stage::ArchiveWalk, true}, {Stage::ArchiveWalk, false}};
        ASSERT_GE(gMarks.size(), 2u);
        EXPECT_EQ(std::vector(gMarks.begin(), gMarks.begin() + 2), walk);
        // After the walk: three reads, each a decode holding only decipher pairs.
        int reads = 0, deciphered = 0;
        Stage open = Stage::Count;
        for (size_t i = 2; i < gMarks.size(); ++i) {
            const auto [stage, begins] = gMarks[i];
            if (stage == Stage::Decode) {
                EXPECT_EQ(begins, open == Stage::Count) << "mark " << i;
                open = begins ? Stage::Decode : Stage::Count;
                reads += begins ? 1 : 0;
            } else {
                EXPECT_EQ(stage, Stage::Decipher) << "mark " << i;
                EXPECT_EQ(open, begins ? Stage::Decode : Stage::Decipher) << "mark " << i;
                open = begins ? Stage::Decipher : Stage::Decode;
                deciphered += begins ? 1 : 0;
            }
        }
        EXPECT_EQ(open, Stage::Count);
        EXPECT_EQ(reads, 3);
        if (*password)
            EXPECT_GE(deciphered, reads);
        else
            EXPECT_EQ(deciphered, 0);
    }
    // Without a sink the marks go nowhere.
    gMarks.clear();
    archive::OpenedArchive unmarked(Pack("unmarked.rar", members, {}).c_str(), nullptr);
    EXPECT_EQ(unmarked.ExtractWithin("m1.bin", UINT32_MAX).refusal, archive::Refusal::None);
    EXPECT_TRUE(gMarks.empty());
}

}  // namespace
