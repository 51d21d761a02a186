// The block walk, name lookup and failure results, on archives built here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive/archive.h"
#include "archive_builder.h"

namespace {

using namespace testing_support;

TEST(MemberNames, CaseAndSeparatorsDoNotMatter) {
    struct Case {
        const char* stored;
        const char* requested;
        bool equal;
    } cases[] = {
        {"panel.kvx", "PANEL.KVX", true},
        {"gfx\\panel.kvx", "gfx/panel.kvx", true},
        {"gfx\\panel.kvx", "GFX_PANEL.KVX", true},
        {"gfx_panel.kvx", "gfx\\panel.kvx", true},
        {"panel.kvx", "panel.kvx ", false},
        {"panel.kvx", "panel.kv", false},
        {"\xe9t\xe9.txt", "\xc9T\xc9.TXT", false},   // only ASCII letters fold
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(archive::CompareMemberNames(c.stored, c.requested) == 0, c.equal) << c.stored << " vs " << c.requested;
        auto bytes = MakeArchive({Stored("other", "x"), Stored(c.stored, "payload")});
        Extracted e = ExtractFrom(bytes, c.requested);
        EXPECT_EQ(e.result, c.equal ? 1 : 0) << c.stored << " vs " << c.requested;
        EXPECT_TRUE(e.nullOnFailure);
    }
}

TEST(Walk, FirstOfTwoEqualNamesWins) {
    auto bytes = MakeArchive({Stored("a.txt", "first"), Stored("A.TXT", "second")});
    Extracted e = ExtractFrom(bytes, "a.txt");
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(std::string(e.bytes.begin(), e.bytes.end()), "first");
}

// Comments and sub-blocks (0x77: OS/2 attributes, NTFS streams and the like
// from other archivers) carry data the disk never needs. They are passed over
// with the data they announce, never taken as the end of the archive: a walk
// that stopped at them would lose every member written after them.
TEST(Walk, SubBlocksBeforeTheMemberArePassedOver) {
    std::vector<uint8_t> bytes = ArchiveStart();
    AppendOtherBlock(bytes, 0x75, std::vector<uint8_t>(300, 0x74));   // comment block full of fake headers
    AppendOtherBlock(bytes, 0x77, {1, 2, 3, 4});                     // old-style sub-block
    AppendFileBlock(bytes, Stored("wanted.bin", "here"));
    Extracted e = ExtractFrom(bytes, "wanted.bin");
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(std::string(e.bytes.begin(), e.bytes.end()), "here");
}

TEST(Walk, PackedDataStartsAfterTheWholeHeader) {
    Member m = Stored("commented.txt", "the data");
    m.afterName = {'c', 'o', 'm', 'm', 'e', 'n', 't'};
    Extracted e = ExtractFrom(MakeArchive({m}), "commented.txt");
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(std::string(e.bytes.begin(), e.bytes.end()), "the data");
}

TEST(Walk, AlternativeMarkerAndMainHeaderExtras) {
    std::vector<uint8_t> bytes = ArchiveStart(0, true);
    bytes[7 + 5] = 20;                 // main headSize 20: seven more bytes follow the 13
    bytes.insert(bytes.end(), 7, 0xEE);
    AppendFileBlock(bytes, Stored("x", "y"));
    EXPECT_EQ(ExtractFrom(bytes, "x").result, 1);
}

TEST(Walk, FailureResults) {
    auto good = MakeArchive({Stored("a", "abc")});
    std::vector<uint8_t> notRar = good;
    notRar[0] = 'X';
    std::vector<uint8_t> headSize6 = good;
    headSize6[20 + 5] = 6;
    std::vector<uint8_t> markerOnly(good.begin(), good.begin() + 7);
    std::vector<uint8_t> shortMain(good.begin(), good.begin() + 19);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* name;
    } cases[] = {
        {"empty file", {}, "a"},
        {"shorter than a marker", {0x52, 0x61, 0x72}, "a"},
        {"no marker", notRar, "a"},
        {"marker only", markerOnly, "a"},
        {"main header cut short", shortMain, "a"},
        {"missing member", good, "b"},
        {"headSize below 7", headSize6, "a"},
    };
    for (const Case& c : cases) {
        Extracted e = ExtractFrom(c.bytes, c.name);
        EXPECT_EQ(e.result, 0) << c.what;
        EXPECT_TRUE(e.nullOnFailure) << c.what;
    }
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    uint32_t size = 7;
    EXPECT_EQ(archive::ExtractMember(&data, &size, "a", "/nonexistent/nb.dat", nullptr), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

// A sink that takes a number of deliveries and refuses the next.
class RefusingSink : public archive::MemberSink {
public:
    explicit RefusingSink(int takes) : takes_(takes) {}
    bool Write(std::span<const uint8_t> bytes) override {
        if (takes_-- <= 0) {
            ++refused;
            return false;
        }
        taken += bytes.size();
        return true;
    }
    uint64_t taken = 0;
    int refused = 0;

private:
    int takes_;
};

class OneSinkVisitor : public archive::MemberVisitor {
public:
    explicit OneSinkVisitor(archive::MemberSink& sink) : sink_(sink) {}
    archive::MemberSink* Begin(const archive::BlockInfo&) override { return &sink_; }
    void End(const archive::BlockInfo&, const archive::StreamResult& r) override { result = r; }
    archive::StreamResult result{archive::Refusal::NoSuchMember, 0};

private:
    archive::MemberSink& sink_;
};

// A sink that stops taking bytes ends the member as OutputFailed, stored or
// compressed: decoding stops (the sink hears at most once more, from the
// member's closing flush), and the count covers only what it took. A member larger than
// the window reaches the sink in several flushes.
TEST(Walk, SinkThatRefusesBytesStopsTheMember) {
    LzStream small, large;
    small.Literal('a').LongMatch(7, 0, 0, 0, 0, 0);   // eleven bytes
    large.Literal('a');
    const uint32_t largeSize = 1 + 16400 * 258;       // about four times the 1 MiB window
    for (int i = 0; i < 16400; ++i) large.LongMatch(27, 31, 5, 0, 0, 0);   // 258 bytes at distance 1
    struct Case {
        const char* what;
        Member member;
        int takes;
        archive::Refusal refusal;
    } cases[] = {
        {"stored, refused", Stored("m", "abc"), 0, archive::Refusal::OutputFailed},
        {"stored, taken", Stored("m", "abc"), 1, archive::Refusal::None},
        {"compressed, refused", Packed("m", small.Finish(), 11), 0, archive::Refusal::OutputFailed},
        {"compressed, taken", Packed("m", small.Finish(), 11), 1, archive::Refusal::None},
        {"large, refused after one flush", Packed("m", large.Finish(), largeSize), 1, archive::Refusal::OutputFailed},
    };
    for (const Case& c : cases) {
        RefusingSink sink(c.takes);
        OneSinkVisitor visitor(sink);
        auto bytes = MakeArchive({c.member});
        EXPECT_EQ(archive::StreamEveryMemberInMemory(bytes, nullptr, visitor), archive::ListStatus::Ok) << c.what;
        EXPECT_EQ(visitor.result.refusal, c.refusal) << c.what;
        EXPECT_EQ(visitor.result.bytesWritten, sink.taken) << c.what;
        EXPECT_EQ(sink.taken > 0, c.takes > 0) << c.what;
        EXPECT_EQ(sink.refused > 0, c.refusal == archive::Refusal::OutputFailed) << c.what;
        EXPECT_LE(sink.refused, 2) << c.what;
    }
}

TEST(Walk, VersionGate) {
    auto withVersion = [](uint8_t version, uint8_t method) {
        Member m = Stored("m", "data");
        m.version = version;
        m.method = method;
        return m;
    };
    struct Case {
        uint8_t version;
        uint8_t method;
        int result;
    } cases[] = {
        {12, 0x30, 0}, {13, 0x30, 1}, {20, 0x30, 1}, {21, 0x30, 0},
        {15, 0x33, 0},   // older compression algorithm: refused, not mis-decoded
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractFrom(MakeArchive({withVersion(c.version, c.method)}), "m").result, c.result)
            << int(c.version) << " " << int(c.method);

    // A member before the wanted one matters only in a solid archive.
    auto before = withVersion(21, 0x30);
    before.name = "before";
    EXPECT_EQ(ExtractFrom(MakeArchive({before, Stored("m", "x")}), "m").result, 1);
    EXPECT_EQ(ExtractFrom(MakeArchive({before, Stored("m", "x")}, archive::kMainSolid), "m").result, 0);
}

TEST(Walk, EncryptedOldVersionWithPasswordIsRefused) {
    Member m = Stored("m", "0123456789abcdef");
    m.flags |= archive::kFileEncrypted;
    m.version = 15;
    auto bytes = MakeArchive({m});
    EXPECT_EQ(ExtractFrom(bytes, "m", "secret").result, 0);
    Extracted plain = ExtractFrom(bytes, "m", "");   // empty password = none: bytes pass through
    ASSERT_EQ(plain.result, 1);
    EXPECT_EQ(std::string(plain.bytes.begin(), plain.bytes.end()), "0123456789abcdef");
}

TEST(Walk, StoredMemberCutShortDeliversWhatIsThere) {
    auto bytes = MakeArchive({Stored("m", std::string(100, 'q'))});
    bytes.resize(bytes.size() - 60);
    Extracted e = ExtractFrom(bytes, "m");
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.bytes, std::vector<uint8_t>(40, 'q'));
}

TEST(Walk, LongNamesKeep259Bytes) {
    std::string name(300, 'n');
    name[258] = 'X';
    auto bytes = MakeArchive({Stored(name, "long")});
    EXPECT_EQ(ExtractFrom(bytes, name.substr(0, 259).c_str()).result, 1);
    EXPECT_EQ(ExtractFrom(bytes, name.c_str()).result, 1);   // the request is cut to 259 too
    EXPECT_EQ(ExtractFrom(bytes, name.substr(0, 258).c_str()).result, 0);
}

TEST(Walk, NameLongerThanItsHeaderIsMalformed) {
    Member m = Stored("member.txt", "data");
    m.nameSizeOverride = 200;
    EXPECT_EQ(ExtractFrom(MakeArchive({m}), "member.txt").result, 0);
}

TEST(Walk, DataCountThatWrapsDoesNotWalkBackwards) {
    Member first = Stored("first", "1111");
    auto bytes = MakeArchive({first, Stored("second", "2222")});
    // packedSize 0xFFFFFFF0 would, in 32-bit arithmetic, point 16 bytes back.
    bytes[20 + 7] = 0xF0;
    bytes[20 + 8] = bytes[20 + 9] = bytes[20 + 10] = 0xFF;
    EXPECT_EQ(ExtractFrom(bytes, "second").result, 0);
}

TEST(Walk, TwoCallsGiveIndependentBuffers) {
    auto bytes = MakeArchive({Stored("m", "same")});
    unsigned char* a = nullptr;
    unsigned char* b = nullptr;
    uint32_t sa = 0, sb = 0;
    ASSERT_EQ(archive::ExtractMemberFromMemory(&a, &sa, "m", bytes, nullptr), 1);
    ASSERT_EQ(archive::ExtractMemberFromMemory(&b, &sb, "m", bytes, nullptr), 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(std::string(a, a + sa), std::string(b, b + sb));
    std::free(a);
    std::free(b);
}

TEST(Walk, EmptyMemberHasABuffer) {
    auto bytes = MakeArchive({Stored("empty", "")});
    unsigned char* data = nullptr;
    uint32_t size = 99;
    ASSERT_EQ(archive::ExtractMemberFromMemory(&data, &size, "empty", bytes, nullptr), 1);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    std::free(data);
}

TEST(Listing, ReportsBlocksAndDamage) {
    std::vector<uint8_t> bytes = ArchiveStart(archive::kMainSolid);
    AppendFileBlock(bytes, Stored("a\\b.txt", "abc"));
    AppendOtherBlock(bytes, 0x77, {9, 9});
    archive::Listing l = archive::ListArchiveInMemory(bytes);
    EXPECT_EQ(l.status, archive::ListStatus::Ok);
    EXPECT_EQ(l.mainFlags, archive::kMainSolid);
    ASSERT_EQ(l.blocks.size(), 2u);
    EXPECT_EQ(l.blocks[0].name, "a\\b.txt");
    EXPECT_EQ(l.blocks[0].fileCrc, archive::Crc32(std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(l.blocks[1].headType, 0x77);

    bytes.resize(bytes.size() - 8);   // cut inside the last block's header
    bytes.push_back(1);
    archive::Listing cut = archive::ListArchiveInMemory(bytes);
    EXPECT_EQ(cut.status, archive::ListStatus::Damaged);
    EXPECT_EQ(cut.blocks.size(), 1u);
    std::vector<uint8_t> junk = {'R', 'a', 'r'};
    EXPECT_EQ(archive::ListArchiveInMemory(junk).status, archive::ListStatus::NotAnArchive);
}

// A block of another kind has fields of its own where a file block keeps
// sizes, CRC and name: a listing shows only the common fields of it, and the
// data count of a long block.
TEST(Listing, OtherBlocksShowOnlyTheirCommonFields) {
    std::vector<uint8_t> bytes = ArchiveStart();
    const int64_t commentAt = int64_t(bytes.size());
    PutLe(bytes, 0x1234, 2);
    bytes.push_back(archive::kCommentBlock);
    PutLe(bytes, 0, 2);    // no data follows
    PutLe(bytes, 32, 2);   // as long as a file block's fixed part
    bytes.insert(bytes.end(), 25, 0xAB);
    AppendOtherBlock(bytes, archive::kSubBlock, {1, 2, 3});   // its header is followed by a file block's bytes
    AppendFileBlock(bytes, Stored("after", "xyz"));

    archive::Listing l = archive::ListArchiveInMemory(bytes);
    ASSERT_EQ(l.status, archive::ListStatus::Ok);
    ASSERT_EQ(l.blocks.size(), 3u);
    const archive::BlockInfo& comment = l.blocks[0];
    const archive::BlockInfo& sub = l.blocks[1];
    const archive::BlockInfo& file = l.blocks[2];
    EXPECT_EQ(comment.offset, commentAt);
    EXPECT_EQ(comment.headCrc, 0x1234);
    EXPECT_EQ(comment.headType, archive::kCommentBlock);
    EXPECT_EQ(comment.headSize, 32);
    EXPECT_EQ(sub.packedSize, 3u);
    EXPECT_EQ(sub.end(), file.offset);
    for (const archive::BlockInfo* b : {&comment, &sub}) {
        EXPECT_EQ(b->packedSize, b == &sub ? 3u : 0u) << int(b->headType);
        EXPECT_EQ(b->unpackedSize, 0u) << int(b->headType);
        EXPECT_EQ(b->hostOs, 0) << int(b->headType);
        EXPECT_EQ(b->fileCrc, 0u) << int(b->headType);
        EXPECT_EQ(b->fileTime, 0u) << int(b->headType);
        EXPECT_EQ(b->unpackVersion, 0) << int(b->headType);
        EXPECT_EQ(b->method, 0) << int(b->headType);
        EXPECT_EQ(b->nameSize, 0) << int(b->headType);
        EXPECT_EQ(b->attributes, 0u) << int(b->headType);
        EXPECT_EQ(b->name, "") << int(b->headType);
    }
    EXPECT_EQ(file.name, "after");
    EXPECT_EQ(file.nameSize, 5);
    EXPECT_EQ(file.unpackedSize, 3u);
    EXPECT_EQ(file.fileCrc, archive::Crc32(std::vector<uint8_t>{'x', 'y', 'z'}));
}

// The whole-member sink takes exactly the bytes its member announced, in
// pieces, and refuses any beyond them; the next member starts it afresh.
TEST(BufferSink, TakesExactlyTheAnnouncedBytes) {
    archive::BufferSink sink;
    const std::vector<uint8_t> abc = {'a', 'b', 'c'}, de = {'d', 'e'}, f = {'f'};
    ASSERT_TRUE(sink.Reserve(5));
    EXPECT_TRUE(sink.Write(abc));
    EXPECT_FALSE(sink.Write(abc));   // six bytes of five
    EXPECT_EQ(sink.buffer.size, 3u);
    EXPECT_TRUE(sink.Write(de));
    EXPECT_TRUE(sink.Write({}));
    EXPECT_FALSE(sink.Write(f));
    auto kept = sink.buffer.bytes();
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "abcde");

    ASSERT_TRUE(sink.Reserve(0));   // an empty member still gets a buffer
    EXPECT_NE(sink.buffer.data, nullptr);
    EXPECT_EQ(sink.buffer.size, 0u);
    EXPECT_FALSE(sink.Write(f));
    EXPECT_TRUE(sink.Write({}));
}

TEST(Crc32, MatchesTheStandardCheckValue) {
    std::string s = "123456789";
    EXPECT_EQ(archive::Crc32({reinterpret_cast<const uint8_t*>(s.data()), s.size()}), 0xCBF43926u);
}

}  // namespace
