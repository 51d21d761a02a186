// The one line for an archive the disk cannot read: which case it is (not
// found, not an archive of this kind, damaged at byte N, a wrong password),
// told in the log and on standard error, and nothing for a readable one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/archive_check.h"
#include "archive/archive.h"
#include "archive/writer.h"
#include "log/log.h"
#include "support/test_images.h"

namespace {

namespace fs = std::filesystem;
using app::ArchiveProblem;

// Builds small archives in memory, writes whole and deliberately spoiled copies into a scratch
// folder, and compares what CheckArchive finds there with the expected problem, byte offset and
// sentence. Pack makes the archives from the patterned contents of Bytes, and offsets taken from
// the listing of an intact archive decide where each copy is spoiled. The later tests hold the
// check against a real extraction on a very long path, and follow ReportArchiveProblem's line into
// the log, standard error and the notice sink, whose texts gather in static lists.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The shifted term adds one more every 32 bytes, so the pattern does not simply repeat after
    // 256. With seed 1, byte 0 is 1, byte 32 is 1 + 224 + 1 = 226, and byte 256 is 1 + 1792 + 8
    // cut to eight bits, which is 9 and not 1 again.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 5));
    return v;
}

// An empty password leaves the members unencrypted. The three members matter to the tests: their
// number is the "3 tried" in the wrong-password lines, and with one spoiled there are still two
// that pass. A packing failure is an EXPECT, since gtest's ASSERT macros cannot be used in a
// function that returns a value.
std::vector<uint8_t> Pack(const std::string& password, archive::PackMethod method = archive::PackMethod::Best) {
    std::vector<archive::PackMember> members;
    members.push_back({"panel.kvx", Bytes(3000, 1)});
    members.push_back({"lantern.mo3", Bytes(5000, 2)});
    members.push_back({"next_on.png", Bytes(700, 3)});
    archive::PackOptions options;
    options.method = method;
    options.password = password;
    std::vector<uint8_t> out;
    EXPECT_TRUE(archive::PackArchive(members, options, out).ok());
    return out;
}

// In the table below the offset differs from 0 only for Damaged.
struct Expected {
    ArchiveProblem problem;
    int64_t offset;
    std::string line;   // as DescribeArchiveProblem gives it
};

class ArchiveCheckTest : public ::testing::Test {
protected:
    Expected Check(const std::string& path, const char* password = "right") {
        const app::ArchiveCheck c = app::CheckArchive(path, password);
        return {c.problem, c.offset, app::DescribeArchiveProblem(path, c)};
    }
    testsupport::ScopedWorkDir dir;
};

TEST_F(ArchiveCheckTest, EachUnreadableArchiveIsNamedForWhatItIs) {
    const std::vector<uint8_t> encrypted = Pack("right");
    // The packed sizes depend on the packer, so the block positions are read from the intact
    // archive instead of being written down as numbers.
    const archive::Listing blocks = archive::ListArchiveInMemory(encrypted);
    ASSERT_EQ(blocks.status, archive::ListStatus::Ok);
    ASSERT_EQ(blocks.blocks.size(), 3u);
    const archive::BlockInfo& second = blocks.blocks[1];

    testsupport::WriteFile("good.dat", encrypted);
    testsupport::WriteFile("stored.dat", Pack("", archive::PackMethod::Store));
    // Stored and encrypted: a wrong password still gives every byte, wrong.
    testsupport::WriteFile("storedenc.dat", Pack("right", archive::PackMethod::Store));
    testsupport::WriteFile("empty.dat", {});
    fs::create_directory("folder.dat");
    const std::string text = "just some text, no archive";
    testsupport::WriteFile("text.dat", std::vector<uint8_t>(text.begin(), text.end()));
    // Keeps the second block's whole header and 10 bytes of its packed data. The header can still
    // be read and promises more than the file holds, so the damage is reported at the file's end,
    // not at the block's start.
    std::vector<uint8_t> cut(encrypted.begin(), encrypted.begin() + second.offset + second.headSize + 10);
    testsupport::WriteFile("cut.dat", cut);
    std::vector<uint8_t> badHeader = encrypted;
    // The size stands in bytes 5 and 6 of the block header, low byte first; both are set, so that
    // it is 3 whatever the high byte held.
    badHeader[size_t(second.offset) + 5] = 3;   // a header size below 7
    badHeader[size_t(second.offset) + 6] = 0;
    testsupport::WriteFile("badheader.dat", badHeader);
    // The first 20 bytes stay, and the 7 appended ones start a block header right behind them. The
    // file is then 27 bytes long, which is why the expected line names byte 27 as the end and byte
    // 20 as the header.
    std::vector<uint8_t> noBlockAtAll(encrypted.begin(), encrypted.begin() + 20);
    noBlockAtAll.insert(noBlockAtAll.end(), {0, 0, 0x74, 0, 0, 2, 0});   // header size 2
    testsupport::WriteFile("firstblock.dat", noBlockAtAll);
    // The first member damaged, the others whole: not a password problem.
    std::vector<uint8_t> oneDamaged = encrypted;
    // Flipping every bit guarantees a changed byte, here the sixth of the first member's packed
    // data. The headers stay intact, and the expected result is None because the other members
    // still pass with this password.
    oneDamaged[size_t(blocks.blocks[0].offset) + blocks.blocks[0].headSize + 5] ^= 0xFF;
    testsupport::WriteFile("onedamaged.dat", oneDamaged);
    // Opening a FIFO to read normally blocks until a writer comes, so a check that simply opened
    // this path would hang the test.
    ASSERT_EQ(mkfifo("fifo.dat", 0600), 0);

    const std::string cutAt = std::to_string(cut.size());
    const std::string secondAt = std::to_string(second.offset);
    const std::string secondEnd = std::to_string(second.offset + second.headSize + second.packedSize);
    struct Case {
        const char* path;
        const char* password;
        Expected expected;
    };
    // A path that goes through a regular file, as good.dat/nb.dat does, counts as not found just
    // like a missing one. An empty password on an encrypted archive gets the same answer as a
    // wrong one, while an unencrypted archive passes with any text given.
    const Case cases[] = {
        {"good.dat", "right", {ArchiveProblem::None, 0, ""}},
        {"stored.dat", "anything", {ArchiveProblem::None, 0, ""}},
        {"onedamaged.dat", "right", {ArchiveProblem::None, 0, ""}},
        {"missing.dat", "right", {ArchiveProblem::NotFound, 0, "the archive 'missing.dat' was not found"}},
        {"good.dat/nb.dat", "right", {ArchiveProblem::NotFound, 0, "the archive 'good.dat/nb.dat' was not found"}},
        {"folder.dat", "right",
         {ArchiveProblem::NotAnArchive, 0, "the archive 'folder.dat' is not an archive of this kind (RAR 2.x): it is a folder"}},
        {"empty.dat", "right",
         {ArchiveProblem::NotAnArchive, 0, "the archive 'empty.dat' is not an archive of this kind (RAR 2.x): it is empty"}},
        {"fifo.dat", "right",
         {ArchiveProblem::NotAnArchive, 0,
          "the archive 'fifo.dat' is not an archive of this kind (RAR 2.x): it is not a regular file"}},
        {"text.dat", "right",
         {ArchiveProblem::NotAnArchive, 0, "the archive 'text.dat' is not an archive of this kind (RAR 2.x)"}},
        {"cut.dat", "right",
         {ArchiveProblem::Damaged, int64_t(cut.size()),
          "the archive 'cut.dat' is damaged at byte " + cutAt + ": the file ends there, inside the block at byte " +
              secondAt + ", which runs to byte " + secondEnd}},
        {"badheader.dat", "right",
         {ArchiveProblem::Damaged, second.offset,
          "the archive 'badheader.dat' is damaged at byte " + secondAt + ": a block header there is malformed or cut off"}},
        {"firstblock.dat", "right",
         {ArchiveProblem::Damaged, 27,
          "the archive 'firstblock.dat' is damaged at byte 27: the file ends there, inside the block header at byte 20"}},
        {"storedenc.dat", "right", {ArchiveProblem::None, 0, ""}},
        {"storedenc.dat", "wrong",
         {ArchiveProblem::WrongPassword, 0,
          "no encrypted member of the archive 'storedenc.dat' passed its check (3 tried): most likely a wrong password"}},
        {"good.dat", "wrong",
         {ArchiveProblem::WrongPassword, 0,
          "no encrypted member of the archive 'good.dat' passed its check (3 tried): most likely a wrong password"}},
        {"good.dat", "",
         {ArchiveProblem::WrongPassword, 0,
          "no encrypted member of the archive 'good.dat' passed its check (3 tried): most likely a wrong password"}},
    };
    for (const Case& c : cases) {
        // Some files appear with several passwords, so the trace needs both to identify a failing
        // case.
        SCOPED_TRACE(std::string(c.path) + " with '" + c.password + "'");
        const Expected got = Check(c.path, c.password);
        EXPECT_EQ(got.problem, c.expected.problem);
        EXPECT_EQ(got.offset, c.expected.offset);
        EXPECT_EQ(got.line, c.expected.line);
    }
}

// The check and the loads take the same whole path: an archive whose path
// runs past 259 bytes passes the check and then loads, and a file at the
// path's first 259 bytes (which a cut path would name) is never read.
TEST_F(ArchiveCheckTest, CheckAndLoadsAgreeOnAPathPast259Bytes) {
    fs::path deep = fs::current_path();
    while (deep.string().size() < 200) deep /= std::string(30, 'd');
    fs::create_directories(deep);
    // The folder has at least 200 bytes, and the slash, 120 letters and extension add 125, so the
    // path is at least 325 bytes long. Spreading the length over several names keeps each one
    // within the usual limit for a single file name.
    const std::string path = (deep / (std::string(120, 'a') + ".dat")).string();
    const std::string cutPath = path.substr(0, archive::kMaxPathLength);
    // The cut has to fall inside the file name; only then does the decoy land in the folder that
    // exists.
    ASSERT_EQ(fs::path(cutPath).parent_path(), deep);
    testsupport::WriteFile(path, Pack("right"));
    std::vector<archive::PackMember> other;   // the same name with other bytes
    // Same member name and size as in the real archive, but seed 9 instead of 1, so the extracted
    // bytes tell which file was read.
    other.push_back({"panel.kvx", Bytes(3000, 9)});
    std::vector<uint8_t> decoy;
    ASSERT_TRUE(archive::PackArchive(other, archive::PackOptions{}, decoy).ok());
    testsupport::WriteFile(cutPath, decoy);

    EXPECT_EQ(Check(path).problem, ArchiveProblem::None);
    archive::BoundedExtraction loaded = archive::ExtractMemberWithin("panel.kvx", path.c_str(), "right", 1u << 20);
    ASSERT_EQ(loaded.refusal, archive::Refusal::None);
    EXPECT_EQ(std::vector<uint8_t>(loaded.buffer.bytes().begin(), loaded.buffer.bytes().end()), Bytes(3000, 1));
}

// The sinks capture nothing and reach their list through a function. The list outlives a single
// test, so it is cleared before use.
std::vector<std::string>& Logged() {
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string>& Notices() {
    static std::vector<std::string> notices;
    return notices;
}

void CaptureNotice(logging::NoticeKind kind, const char* text) {
    Notices().push_back(std::string(kind == logging::NoticeKind::ArchiveUnreadable ? "archive: " : "member: ") + text);
}

TEST_F(ArchiveCheckTest, TheLineGoesToTheLogAndToStandardErrorWithControlBytesEscaped) {
    Logged().clear();
    Notices().clear();
    logging::SetNoticeSink(CaptureNotice);
    logging::SetSink([](const char* line) { Logged().emplace_back(line); });
    // Holds an escape, a bell and a newline, which written raw could retitle a terminal or break
    // the message into two lines. They are expected back as \033, \007 and \n.
    const std::string hostile = "a\033]0;owned\a\nb.dat";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(app::ReportArchiveProblem(hostile, app::CheckArchive(hostile, "right")));
    const std::string err = testing::internal::GetCapturedStderr();
    logging::SetSink(nullptr);
    EXPECT_EQ(err, "nimbra: the archive 'a\\033]0;owned\\007\\nb.dat' was not found\n");
    EXPECT_EQ(Logged(), std::vector<std::string>{"Archive::Unreadable(the archive 'a\\033]0;owned\\007\\nb.dat' was not found)"});
    // The page's notice: the same words, escaped the same way.
    EXPECT_EQ(Notices(), std::vector<std::string>{"archive: the archive 'a\\033]0;owned\\007\\nb.dat' was not found"});

    // A readable archive: not a word.
    testsupport::WriteFile("good.dat", Pack("right"));
    // Only the log lines are cleared. The notice from the first half stays, so the count of 1 at
    // the end shows that the readable archive added none.
    Logged().clear();
    logging::SetSink([](const char* line) { Logged().emplace_back(line); });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app::ReportArchiveProblem("good.dat", app::CheckArchive("good.dat", "right")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    logging::SetSink(nullptr);
    logging::SetNoticeSink(nullptr);
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(Notices().size(), 1u) << "no notice for a readable archive";
}

}  // namespace
