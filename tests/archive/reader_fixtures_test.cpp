// Real archives made by real RAR 2.x archivers, and damaged ones: every row
// of the fixtures' cases.tsv files is checked, so a row added there is tested
// at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive_builder.h"

namespace {

// Extracts members from archives on disk and compares the result with known sizes, checksums and
// reference files. The table-driven tests get their rows from ReadTsv and pass each requested name
// through ExtractFile, which turns the returned raw buffer into a Delivered value. For the damaged
// archives, RequestedMembers picks the names out of a prose column, and the file checksum from the
// archive's own listing decides whether delivered bytes count as correct. The tests share only the
// constant fixture path, so they can run in any order.
const std::string kRarDir = std::string(NB_SHARED_DIR) + "/fixtures/rar/";

// Empty cells between tabs are kept, but an empty last cell is dropped: "a", tab, tab, "b" gives
// three fields, while "a" and a tab gives one. An unreadable file records a failure and returns no
// rows, so callers also check a minimum row count.
std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);   // header
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, '\t')) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes are filled only when result is 1; after a refusal they stay empty.
struct Delivered {
    int result;
    std::vector<uint8_t> bytes;
};

Delivered ExtractFile(const std::string& path, const std::string& member, const char* password) {
    unsigned char* data = nullptr;
    // The nonzero start value lets the check for 0 after a refusal prove that the call wrote the
    // size.
    uint32_t size = 12345;   // overwritten on every path
    int result = archive::ExtractMember(&data, &size, member.c_str(), path.c_str(), password);
    Delivered d{result, {}};
    if (result == 1) {
        d.bytes.assign(data, data + size);
    } else {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
    }
    // The buffer belongs to the caller and is released here once its bytes are copied; after a
    // refusal the pointer is null and free does nothing.
    std::free(data);
    return d;
}

TEST(RealArchives, EveryMemberOfCasesTsv) {
    auto rows = ReadTsv(kRarDir + "cases.tsv");
    ASSERT_GE(rows.size(), 20u);
    for (const auto& row : rows) {
        // Checked before any cell is indexed. The ninth cell must not be empty, because ReadTsv
        // would then return only eight fields.
        ASSERT_EQ(row.size(), 9u);
        const std::string& file = row[0];
        const std::string& member = row[1];
        const std::string& password = row[2];
        int version = std::stoi(row[3]);
        unsigned method = std::stoul(row[4], nullptr, 16);
        uint32_t size = std::stoul(row[6]);
        uint32_t crc = std::stoul(row[7], nullptr, 16);
        SCOPED_TRACE(file + " / " + member);

        Delivered d = ExtractFile(kRarDir + file, member, password.empty() ? nullptr : password.c_str());
        // Members of an older compression algorithm are refused instead of
        // being decoded into wrong bytes.
        bool refused = version < 20 && method != 0x30;
        // Both conditions count: version 15 with method 33 must be refused, while version 15 with
        // method 30 goes on to the size and checksum checks.
        if (refused) {
            EXPECT_EQ(d.result, 0);
            continue;
        }
        ASSERT_EQ(d.result, 1);
        EXPECT_EQ(d.bytes.size(), size);
        EXPECT_EQ(archive::Crc32(d.bytes), crc);

        // The in-memory entry point walks the same bytes to the same result.
        auto bytes = ReadFile(kRarDir + file);
        auto m = testing_support::ExtractFrom(bytes, member.c_str(), password.empty() ? nullptr : password.c_str());
        EXPECT_EQ(m.result, 1);
        EXPECT_EQ(m.bytes, d.bytes);
    }
}

TEST(RealArchives, OriginalsMatchTheirArchivedCopies) {
    auto wav = ReadFile(kRarDir + "BoatModernEnglish.wav");
    Delivered d = ExtractFile(kRarDir + "BoatModernEnglish-audio-text-unpack20.rar", "boatmodernenglish.WAV", nullptr);
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.bytes, wav);

    auto etalon = ReadFile(kRarDir + "zxtune-etalon.bin");
    Delivered solid = ExtractFile(kRarDir + "test_v2solid5.rar", "p5_solid.bin", nullptr);
    ASSERT_EQ(solid.result, 1);
    EXPECT_EQ(solid.bytes, etalon);
}

TEST(RealArchives, EncryptedMemberWithoutPasswordPassesCipherBytesThrough) {
    Delivered d = ExtractFile(kRarDir + "rar20-password-stored.rar", "SECRET.TXT", nullptr);
    // Result 1 means that bytes were delivered, not that they were deciphered. With no password or
    // a wrong one, only the checksum shows the difference.
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.bytes.size(), 87u);
    EXPECT_NE(archive::Crc32(d.bytes), 0x967e05a2u);
    Delivered wrong = ExtractFile(kRarDir + "rar20-password-stored.rar", "SECRET.TXT", "not the password");
    ASSERT_EQ(wrong.result, 1);
    EXPECT_NE(archive::Crc32(wrong.bytes), 0x967e05a2u);
}

TEST(RealArchives, SubBlockDoesNotHideLaterMembers) {
    // file.txt, then a 0x77 sub-block and a 0x78 block: asking for a missing
    // name walks past both to the end of the file.
    EXPECT_EQ(ExtractFile(kRarDir + "rar2-unix-owner.rar", "absent.txt", nullptr).result, 0);
    // Finding this member shows that the 0 above came from the absent name and not from an archive
    // that could not be opened.
    EXPECT_EQ(ExtractFile(kRarDir + "rar2-unix-owner.rar", "FILE.TXT", nullptr).result, 1);
}

TEST(RealArchives, ParallelExtractionsDoNotShareState) {
    auto etalon = ReadFile(kRarDir + "zxtune-etalon.bin");
    const char* members[] = {"p1.bin", "p3.bin", "p5.bin", "pMM.bin"};
    std::vector<std::thread> threads;
    // Each thread increments only its own element, so the counters need no lock; they are read
    // after every thread has been joined.
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The index is captured by value because the loop changes it; the objects captured by
        // reference outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                // Neighbouring threads start on different members: thread 1 reads indexes 1, 2, 3,
                // 0, 1. Threads four apart, such as 1 and 5, follow the same sequence.
                Delivered d = ExtractFile(kRarDir + "test_v2.rar", members[(t + round) % 4], nullptr);
                if (d.result == 1 && d.bytes == etalon) ++good[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int g : good) EXPECT_EQ(g, 5);
}

// ---- Damaged archives -----------------------------------------------------

// Members named in the "what is wrong" column: "request NAME" or, for two,
// "NAME (..) and NAME (..)" followed by "request each".
std::vector<std::string> RequestedMembers(const std::string& what) {
    std::vector<std::string> names;
    size_t at = what.find("request ");
    // The 13 characters compared include the space after "each", so more text must follow it for
    // the row to count as naming several members.
    if (at != std::string::npos && what.compare(at, 13, "request each ") != 0) {
        size_t start = at + 8;
        size_t end = what.find_first_of(" ;", start);
        // "request a.txt; more" gives "a.txt". With no space or semicolon after the name, the
        // count is clamped and the rest of the text is taken.
        names.push_back(what.substr(start, end - start));
        return names;
    }
    std::stringstream s(what);
    std::string word;
    while (s >> word)
        if (word.size() > 4 && word.substr(word.size() - 4) == ".txt") names.push_back(word);
    return names;
}

TEST(DamagedArchives, EveryCaseFailsCleanly) {
    auto rows = ReadTsv(kRarDir + "hostile/cases.tsv");
    ASSERT_GE(rows.size(), 18u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        const std::string& file = row[0];
        const std::string& what = row[1];
        const std::string& expected = row[2];
        std::string path = kRarDir + "hostile/" + file;
        auto names = RequestedMembers(what);
        // Without a name the loop below would check nothing and the row would pass.
        ASSERT_FALSE(names.empty()) << file;
        const char* password = what.find("password \"password\"") != std::string::npos ? "password" : nullptr;

        archive::Listing listing = archive::ListArchive(path.c_str());
        for (const auto& name : names) {
            SCOPED_TRACE(file + " / " + name + ": " + expected);
            auto started = std::chrono::steady_clock::now();
            Delivered d = ExtractFile(path, name, password);
            auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            EXPECT_LT(seconds, 20.0) << "bounded time";   // generous: the decoder stops near the data's end

            uint32_t headerCrc = 0;
            bool listed = false;
            // The first file block with a matching name supplies the checksum, even if a later
            // block has the same name.
            for (const auto& b : listing.blocks)
                if (b.headType == archive::kFileBlock && archive::CompareMemberNames(b.name.c_str(), name.c_str()) == 0) {
                    headerCrc = b.fileCrc;
                    listed = true;
                    break;
                }
            // False also when extraction was refused or the name is not in the listing, not just
            // when the bytes differ.
            bool crcMatches = d.result == 1 && listed && archive::Crc32(d.bytes) == headerCrc;

            // Only the bare word or "failure (" demands a refusal; a text such as "failure or
            // wrong bytes" falls through to the branches below.
            if (expected == "failure" || expected.starts_with("failure (")) {
                EXPECT_EQ(d.result, 0);
            } else if (expected.find("otherwise the intact member") != std::string::npos) {
                EXPECT_TRUE(crcMatches);   // header checksums are not checked
            } else if (expected.find("exactly") != std::string::npos) {
                // Refusal is accepted here too, but bytes that are delivered must be the right
                // ones.
                if (d.result == 1) {
                    EXPECT_TRUE(crcMatches);
                }
            } else {
                // Either a refusal or delivered bytes with a wrong checksum satisfies this; only a
                // matching checksum fails.
                EXPECT_FALSE(crcMatches);
            }
        }
    }
}

TEST(DamagedArchives, DistanceBeforeStartReadsZeros) {
    // A + ten zero bytes + B: the cleared window stands in for data before the member.
    Delivered d = ExtractFile(kRarDir + "hostile/h14-distance-before-start.rar", "member.txt", nullptr);
    // Reaching back before the start is no reason for refusal: the member must come out with all
    // twelve bytes, and leftover window contents would show between the two letters.
    ASSERT_EQ(d.result, 1);
    std::vector<uint8_t> expected = {'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'B'};
    EXPECT_EQ(d.bytes, expected);
}

}  // namespace
