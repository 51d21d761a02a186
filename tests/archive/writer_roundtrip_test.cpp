// Archives from the writer, read back with the reader and checked by nbtool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/stream_encoder.h"
#include "archive/writer.h"

namespace archive {
namespace {

using Bytes = std::vector<uint8_t>;

// The standard fixes the mt19937 sequence, so a seed gives the same bytes on every platform. Each
// byte is the low eight bits of one draw, which leaves nothing for matches or tables to gain on.
Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(random());
    return out;
}

// Strings together randomly drawn words, each followed by a space or, about one time in nine, a
// newline, then cuts the last word to hit n exactly. A shorter text with the same seed is a prefix
// of a longer one: Text(6000, 1) equals the first 6000 bytes of Text(12000, 1), which the solid
// test relies on.
Bytes Text(size_t n, uint32_t seed) {
    static const char* words[] = {"archive", "window", "member", "the",  "of",    "stream", "decoder",
                                  "table",   "header", "and",    "solid", "sound", "pattern", "a"};
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < n) {
        // The modulus must stay equal to the number of entries in words; a larger one would read
        // past the array.
        const char* w = words[random() % 14];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(random() % 9 == 0 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

// Runs of one byte value whose length grows with the value: 0 once, 3 forty times (1 + 3 * 13), 24
// for 313 bytes, 171 for 2224, then 176, as 171 * 7 + 3 = 1200 wraps to 176 in eight bits. The
// last run is trimmed to reach n.
Bytes Runs(size_t n) {
    Bytes out;
    for (uint8_t value = 0; out.size() < n; value = uint8_t(value * 7 + 3)) out.insert(out.end(), 1 + value * 13, value);
    out.resize(n);
    return out;
}

// 8-bit signed-centred PCM: a tone per channel plus a little noise.
Bytes Pcm8(size_t n, int channels, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        // Channels are interleaved byte by byte, so with two channels bytes 6 and 7 are both frame
        // 3. Each channel gets its own tone, stepping 0.03, 0.08, 0.13 or 0.18 radians per frame.
        size_t ch = i % size_t(channels), frame = i / size_t(channels);
        double v = 90 * std::sin(double(frame) * (0.03 + 0.05 * double(ch))) + double(random() % 5) - 2;
        // The tone swings by 90 and the noise adds -2 to 2, so the centred values stay between 36
        // and 220 and never wrap.
        out[i] = uint8_t(int(std::lround(v)) + 128);
    }
    return out;
}

// A tracker module in miniature: a header, patterns built from a few
// recurring rows of note bytes, a sampled instrument, more patterns, another
// instrument.
Bytes ModuleLike(uint32_t seed, size_t rowsPerPart = 640, size_t sample1 = 24000, size_t sample2 = 16000) {
    std::mt19937 random(seed);
    Bytes out = Text(600, seed);
    // Twelve rows of 16 bytes, four bytes for each of four channels. Having so few distinct rows
    // is what makes the pattern parts compress through matches.
    std::vector<Bytes> rows(12);
    for (Bytes& row : rows)
        for (int ch = 0; ch < 4; ++ch) {
            bool note = random() % 3 == 0;
            // Elements of a braced list are evaluated from left to right, so the random draws keep
            // a fixed order. As function arguments their order would be left to the compiler, and
            // the module could differ between builds.
            row.insert(row.end(), {uint8_t(note ? 0x10 + random() % 24 : 0), uint8_t(note ? 1 + ch : 0),
                                   uint8_t(random() % 8 == 0 ? 0x0C : 0), uint8_t(random() % 8 == 0 ? 0x40 : 0)});
        }
    auto patterns = [&](size_t count) {
        for (size_t r = 0; r < count; ++r) {
            // The row index mostly repeats, with a random step of 0 or 1: r = 5 gives 1 + 3 plus
            // that step, so row 4 or 5. The result is recurring data that is not strictly
            // periodic.
            const Bytes& row = rows[(r / 4 + (r % 4) * 3 + random() % 2) % rows.size()];
            out.insert(out.end(), row.begin(), row.end());
        }
    };
    patterns(rowsPerPart);
    // The two samples take different seeds, so their noise differs and the second is not a plain
    // repeat of the first.
    Bytes s1 = Pcm8(sample1, 1, seed + 1), s2 = Pcm8(sample2, 1, seed + 2);
    out.insert(out.end(), s1.begin(), s1.end());
    patterns(rowsPerPart);
    out.insert(out.end(), s2.begin(), s2.end());
    return out;
}

// Random blocks that recur just under 1 MiB later, with filler between.
Bytes FarRepeats() {
    Bytes block = RandomBytes(40000, 5);
    Bytes out = block;
    // The filler makes the second block start at 40000 + 1008276 = 1048276, which puts the repeat
    // 300 bytes short of 1 MiB. Runs shrink to very little, so the archive size is decided by the
    // two random blocks.
    Bytes filler = Runs(1048576 - 40000 - 300);
    out.insert(out.end(), filler.begin(), filler.end());
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

// One way of packing. RoundTrip turns it into PackOptions, and Describe turns it into the trace
// text that tells which combination failed.
struct Config {
    PackMethod method;
    bool solid;
    // Empty means no encryption. It must not be null, because Describe and RoundTrip read its
    // first character.
    const char* password;
};

std::string Describe(const Config& c) {
    const char* m = c.method == PackMethod::Store ? "store" : c.method == PackMethod::Fast ? "fast" : "best";
    return std::string(m) + (c.solid ? " solid" : "") + (*c.password ? " encrypted" : "");
}

// A block header starts with its own two-byte checksum, so the sum runs from the third byte to the
// end of the header. The format keeps only the low 16 bits of the CRC-32.
uint16_t HeaderCrc(const Bytes& archive, const BlockInfo& b) {
    return uint16_t(Crc32(std::span(archive).subspan(size_t(b.offset) + 2, b.headSize - 2)));
}

// Packs, checks every header field the writer sets, and extracts every
// member. Returns the archive.
Bytes RoundTrip(const std::vector<PackMember>& members, const Config& config) {
    SCOPED_TRACE(Describe(config));
    PackOptions options;
    options.method = config.method;
    options.solid = config.solid;
    options.password = config.password;
    Bytes archive;
    // This function returns a value, so the ASSERT macros, which return nothing, cannot be used in
    // it. The checks go on after a failure, and the loop below is bounded by both sizes for that
    // reason.
    PackResult result = PackArchive(members, options, archive);
    EXPECT_TRUE(result.ok()) << result.Message();

    Listing listing = ListArchiveInMemory(archive);
    EXPECT_EQ(listing.status, ListStatus::Ok);
    // An exact comparison: apart from the solid bit no main flag may be set, not even when the
    // members are encrypted.
    EXPECT_EQ(listing.mainFlags, config.solid ? kMainSolid : 0);
    // The main header follows the 7-byte marker. Bytes 7 and 8 hold its checksum, low byte first,
    // and the checksum covers the 11 bytes from 9 to 19.
    EXPECT_EQ(uint16_t(Crc32(std::span(archive).subspan(9, 11))), archive[7] | archive[8] << 8);
    EXPECT_EQ(listing.blocks.size(), members.size());
    for (size_t i = 0; i < members.size() && i < listing.blocks.size(); ++i) {
        const BlockInfo& b = listing.blocks[i];
        const PackMember& m = members[i];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(b.headType, kFileBlock);
        // The fixed part is 32 bytes and the name follows, so any extra header field would show up
        // here. The length is that of the listed name, which may use other separators than the
        // name given.
        EXPECT_EQ(b.headSize, 32 + b.name.size());
        EXPECT_EQ(HeaderCrc(archive, b), archive[size_t(b.offset)] | archive[size_t(b.offset) + 1] << 8);
        EXPECT_EQ(b.unpackedSize, m.data.size());
        EXPECT_EQ(b.fileCrc, Crc32(m.data));
        EXPECT_EQ(b.unpackVersion, 20);
        EXPECT_EQ(bool(b.flags & kFileEncrypted), *config.password != 0);
        // The first member has nothing before it to continue from, so even in a solid archive it
        // must not carry the flag.
        EXPECT_EQ(bool(b.flags & kFileSolid), config.solid && i > 0);
        EXPECT_TRUE(b.flags & kLongBlock);
        // Encrypted data is padded to whole 16-byte units: even the one-byte member has to take a
        // multiple of 16. An empty member with no packed bytes passes as well.
        if (*config.password) {
            EXPECT_EQ(b.packedSize % 16, 0u);
        }
        if (config.method == PackMethod::Store) {
            EXPECT_EQ(b.method, kMethodStored);
        } else {
            const uint8_t own = config.method == PackMethod::Fast ? 0x33 : 0x35;   // the byte each method writes
            // Outside a solid stream a member stands alone, so one that does not shrink, such as
            // random noise, may be stored instead.
            if (config.solid)
                EXPECT_EQ(b.method, own);   // a solid stream passes every member through the window
            else
                EXPECT_TRUE(b.method == own || b.method == kMethodStored) << int(b.method);
        }

        unsigned char* out = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(ExtractMemberFromMemory(&out, &size, m.name.c_str(), archive, config.password), 1);
        // The reader hands over a buffer that the caller must release with free. The unique_ptr
        // takes it before the comparisons and does nothing if the pointer is null.
        std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
        EXPECT_EQ(size, m.data.size());
        // The sizes are compared first, so that std::equal does not read past the end of a shorter
        // output.
        EXPECT_TRUE(size == m.data.size() && std::equal(m.data.begin(), m.data.end(), out)) << "member differs";
    }
    return archive;
}

// Takes the list by value so that the large buffers can be moved into the members.
std::vector<PackMember> Members(std::vector<std::pair<std::string, Bytes>> list) {
    std::vector<PackMember> members;
    for (auto& [name, data] : list) {
        PackMember m;
        m.name = name;
        m.data = std::move(data);
        // One fixed time for all members keeps the headers the same from run to run, which the
        // tests that compare whole archives depend on.
        m.dosTime = 0x5A8C6000;
        members.push_back(std::move(m));
    }
    return members;
}

// Each method appears both solid and not, and at least once with a password. Two of the passwords
// are 16 and 17 bytes long, on either side of the 16-byte unit in which encrypted data is laid
// out.
const Config kAllConfigs[] = {
    {PackMethod::Store, false, ""}, {PackMethod::Store, true, "pw"},   {PackMethod::Fast, false, ""},
    {PackMethod::Fast, true, ""},   {PackMethod::Fast, false, "secret"}, {PackMethod::Fast, true, "secret"},
    {PackMethod::Best, false, ""},  {PackMethod::Best, true, ""},       {PackMethod::Best, false, "copperwindsmokes"},
    {PackMethod::Best, true, "seventeen bytes!!"},
};

TEST(WriterRoundTrip, SmallMixEveryMethodSolidAndEncrypted) {
    // Empty members stand at both ends, so in the solid runs the stream has to pass over a member
    // without data at its start and at its close. The sound members cover one, two and four
    // channels.
    auto members = Members({{"empty.bin", {}},
                            {"one.bin", {0x7F}},
                            {"docs/readme.txt", Text(12000, 1)},
                            {"noise.bin", RandomBytes(5000, 2)},
                            {"runs.bin", Runs(12000)},
                            {"again.txt", Text(6000, 1)},   // repeats an earlier member: solid matches reach back
                            {"mono.raw", Pcm8(9000, 1, 3)},
                            {"stereo.raw", Pcm8(9000, 2, 4)},
                            {"quad.raw", Pcm8(9000, 4, 5)},
                            {"songs\\tune.mod", ModuleLike(6, 160, 6000, 4000)},
                            {"empty-last", {}}});
    for (const Config& config : kAllConfigs) RoundTrip(members, config);
}

TEST(WriterRoundTrip, LargeMembers) {
    auto members = Members({{"window.txt", Text(1048307, 9)},   // exactly one final flush of the decoder
                            {"big.bin", [] {
                                 // Three kinds of data in a single member of 2100000 bytes,
                                 // slightly more than two spans of 1 MiB, so the coder must change
                                 // its approach while the window wraps.
                                 Bytes b = Text(800000, 10);
                                 Bytes p = Pcm8(400000, 2, 11), r = RandomBytes(900000, 12);
                                 b.insert(b.end(), p.begin(), p.end());
                                 b.insert(b.end(), r.begin(), r.end());
                                 return b;
                             }()}});
    RoundTrip(members, {PackMethod::Fast, false, ""});   // the cipher is exercised on the small mix
}

TEST(WriterRoundTrip, MatchesReachAlmostAWholeWindowBack) {
    // The second copy of the random block only shrinks through matches
    // almost 1 MiB back.
    auto members = Members({{"far.bin", FarRepeats()}});
    Bytes archive = RoundTrip(members, {PackMethod::Fast, false, ""});
    // The first random block cannot shrink and costs about 40000 bytes. Without the far matches
    // the second would cost as much again, so a limit of 60000 tells the two outcomes apart.
    EXPECT_LT(archive.size(), 40000u + 20000u);
}

TEST(WriterRoundTrip, ModuleSwitchesBetweenLzAndAudioInsideOneMember) {
    pack::StreamEncoder encoder(pack::kBestMethod);
    Bytes module = ModuleLike(6);
    encoder.EncodeMember(module, false);
    const auto& headers = encoder.Headers();
    // The audio counts are indexed by the number of channels. Adding up all four accepts whichever
    // channel count the encoder settles on for a sample.
    uint32_t audio = headers.audio[1] + headers.audio[2] + headers.audio[3] + headers.audio[4];
    EXPECT_GE(headers.lz, 2u);   // pattern data before and between the samples
    EXPECT_GE(audio, 2u);        // each sample
}

TEST(WriterRoundTrip, SoundThatChangesOnTheWayIsSplitIntoBlocks) {
    // Stereo sound, one channel smooth and one noisy so that their tables
    // differ, whose noise grows halfway through each part, the parts ending
    // on odd channels: every split block must be announced by the table code
    // of the channel the stream has reached.
    Bytes sound;
    std::mt19937 random(35);
    for (size_t size : {20001, 30001, 25001}) {
        for (size_t i = 0; i < size; ++i) {
            size_t frame = i / 2;
            // Even bytes of a part get no noise. Odd ones get -4 to 4 in the first half and -30 to
            // 30 in the second, so with a tone of 80 the bytes stay between 18 and 238 without
            // wrapping.
            int noise = i % 2 == 0 ? 0 : int(random() % (i < size / 2 ? 9 : 61)) - (i < size / 2 ? 4 : 30);
            sound.push_back(uint8_t(int(std::lround(80 * std::sin(double(frame) * 0.02))) + noise + 128));
        }
    }
    // The encoder is driven directly here because its header counts show whether a split took
    // place. The round trip below then checks that the reader can follow the split stream.
    pack::StreamEncoder encoder(pack::kBestMethod);
    encoder.EncodeMember(sound, false);
    const auto& headers = encoder.Headers();
    EXPECT_GE(headers.audio[2], 2u);
    RoundTrip(Members({{"sound.raw", sound}}), {PackMethod::Best, false, ""});
}

TEST(WriterRoundTrip, RecordedSpeechPacksAtLeastAsWellAsTheFixtureArchive) {
    // The fixture holds a sound file packed in audio mode by an archiver of
    // the format's own time; ours must do at least as well on the same bytes.
    const std::string dir = NB_SHARED_DIR "/fixtures/rar/";
    std::ifstream in(dir + "BoatModernEnglish.wav", std::ios::binary);
    Bytes wav((std::istreambuf_iterator<char>(in)), {});
    // A file that cannot be opened reads as zero bytes, so this also stops the test when the
    // fixture is absent.
    ASSERT_EQ(wav.size(), 56464u);
    Listing reference = ListArchive((dir + "BoatModernEnglish-audio-text-unpack20.rar").c_str());
    ASSERT_EQ(reference.status, ListStatus::Ok);
    ASSERT_FALSE(reference.blocks.empty());
    auto members = Members({{"BoatModernEnglish.wav", wav}});
    Bytes archive = RoundTrip(members, {PackMethod::Best, false, ""});
    Listing ours = ListArchiveInMemory(archive);
    ASSERT_EQ(ours.blocks.size(), 1u);
    // Only the packed data of the two first members is compared, so differences in headers or in
    // the rest of the archives do not count.
    EXPECT_LE(ours.blocks[0].packedSize, reference.blocks[0].packedSize);
}

TEST(WriterStream, OptimalPathCoversTheChunkWhereALongMatchStartsAtItsEnd) {
    // A long match found one, two or three bytes before the chunk's end
    // cannot be sent there; the path must still reach the end.
    Bytes data = RandomBytes(1000, 41);
    data.insert(data.end(), data.begin(), data.begin() + 300);
    // Flat prices make the parse depend on the matches alone and not on any statistics.
    pack::SymbolCosts costs;
    costs.main.fill(8);
    costs.distance.fill(5);
    costs.repeat.fill(4);
    // The chunk ends this many bytes past position 1000, where the long match starts. With 1 to 4
    // only a small part of the match fits; with 300 all of it does.
    for (uint32_t tail : {1u, 2u, 3u, 4u, 300u}) {
        SCOPED_TRACE(tail);
        pack::MatchFinder finder;
        finder.Reset(data, 16, 64, 17);
        pack::OptimalParser parser;
        parser.Collect(finder, data, 0, 1000 + tail, pack::kBestMethod.lz);
        uint32_t covered = 0;
        // A step of length 0 is a single literal and covers one byte. Each step must begin where
        // the one before it ended, so the path has neither gaps nor overlaps, and the final sum
        // shows that it does not run past the chunk.
        for (const auto& step : parser.Parse(costs, pack::LzState{})) {
            EXPECT_EQ(step.position, covered);
            covered += step.length ? step.length : 1;
        }
        EXPECT_EQ(covered, 1000 + tail);
    }
}

TEST(WriterRoundTrip, BestIsNeverLargerThanFastOnRealArchiveMembers) {
    // Members of archives made by archivers of the format's own time: a
    // program ROM, an executable, a JPEG and text.
    const std::string dir = NB_SHARED_DIR "/fixtures/rar/";
    std::vector<std::pair<std::string, Bytes>> list;
    std::ifstream rom(dir + "zxtune-etalon.bin", std::ios::binary);
    list.emplace_back("etalon.bin", Bytes((std::istreambuf_iterator<char>(rom)), {}));
    for (const char* name : {"exe\\test.exe", "jpg\\test.jpg", "????.txt"}) {
        unsigned char* out = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(ExtractMember(&out, &size, name, (dir + "Rar2.rar").c_str(), nullptr), 1) << name;
        // The bytes are copied into the list first, since the extracted buffer is freed right
        // after.
        list.emplace_back(name, Bytes(out, out + size));
        std::free(out);
    }
    for (auto& [name, data] : list) {
        SCOPED_TRACE(name);
        // The same one-letter name in both archives makes their headers equally long, so the
        // difference in total size comes from the packed data.
        auto members = Members({{"m", data}});
        Bytes best = RoundTrip(members, {PackMethod::Best, false, ""});
        Bytes fast = RoundTrip(members, {PackMethod::Fast, false, ""});
        EXPECT_LE(best.size(), fast.size());
    }
}

TEST(WriterStream, PiecesAndWindowCutsDoNotChangeTheStream) {
    // A member fed in uneven pieces codes exactly as one given whole, also
    // past the point where the encoder cuts its history to the last window.
    Bytes big = Text(2500000, 21);
    Bytes noise = RandomBytes(1500000, 22), pcm = Pcm8(900000, 2, 23);
    big.insert(big.end(), pcm.begin(), pcm.end());
    big.insert(big.end(), noise.begin(), noise.end());
    big.insert(big.end(), big.begin(), big.begin() + 700000);   // repeats 4 MiB back: out of reach
    struct Case {
        const pack::MethodParameters* method;
        size_t size;
    };
    // The full input goes through the fast method only; the best method gets the first 300000
    // bytes, all of them text.
    for (const Case& c : {Case{&pack::kFastMethod, big.size()}, Case{&pack::kBestMethod, size_t(300000)}}) {
        std::span<const uint8_t> data(big.data(), c.size);
        pack::StreamEncoder whole(*c.method), pieces(*c.method);
        Bytes expected = whole.EncodeMember(data, false);
        // Piecewise use has a fixed order: BeginMember, any number of Feed calls, then
        // FinishMember. TakePacked may be called in between and hands over only what was not taken
        // before, so the parts can simply be joined.
        pieces.BeginMember(false);
        Bytes got;
        std::mt19937 random(7);
        for (size_t offset = 0; offset < data.size();) {
            // Pieces run from 0 to 199999 bytes, so an empty piece is possible and must leave the
            // stream unchanged.
            size_t n = std::min<size_t>(random() % 200000, data.size() - offset);
            pieces.Feed(data.subspan(offset, n));
            offset += n;
            Bytes part = pieces.TakePacked();
            got.insert(got.end(), part.begin(), part.end());
        }
        // Finishing can release more output, so one last TakePacked is needed after it; without it
        // the end of the member would be missing.
        pieces.FinishMember();
        Bytes rest = pieces.TakePacked();
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_TRUE(got == expected) << c.size << " bytes differ when fed in pieces";
    }
    // The comparison above only shows that both ways of feeding agree. This shows that the reader
    // can decode the result.
    RoundTrip(Members({{"big.bin", big}}), {PackMethod::Fast, false, ""});
}

TEST(WriterRoundTrip, SolidMemberGoesOnWithTheTablesItInherits) {
    // Text like the member before it: the old tables serve, no header is sent.
    auto members = Members({{"a.txt", Text(100000, 1)}, {"b.txt", Text(3000, 2)}});
    pack::StreamEncoder encoder(pack::kBestMethod);
    encoder.EncodeMember(members[0].data, false);
    // The first member's own blocks may take headers of their own where that pays.
    const pack::StreamEncoder::HeaderCounts first = encoder.Headers();
    EXPECT_GE(first.lz, 1u);
    // Passing true continues the solid stream. The counts run on from the first member, so
    // unchanged lz headers and one more kept block mean that the second text was coded entirely
    // with inherited tables.
    encoder.EncodeMember(members[1].data, true);
    EXPECT_EQ(encoder.Headers().lz, first.lz);
    EXPECT_EQ(encoder.Headers().kept, first.kept + 1);
    RoundTrip(members, {PackMethod::Best, true, ""});
    RoundTrip(members, {PackMethod::Fast, true, "pw"});
}

TEST(WriterRoundTrip, SameInputsGiveSameBytes) {
    auto members = Members({{"a.txt", Text(50000, 3)}, {"b.raw", Pcm8(30000, 2, 4)}});
    PackOptions options;
    options.solid = true;
    options.password = "pw";
    Bytes first, second;
    ASSERT_TRUE(PackArchive(members, options, first).ok());
    ASSERT_TRUE(PackArchive(members, options, second).ok());
    // Equality holds even with a password, so neither a random value nor the current time may
    // enter the archive.
    EXPECT_EQ(first, second);
}

TEST(WriterRoundTrip, AlternativeMarker) {
    auto members = Members({{"a.txt", Text(1000, 3)}});
    PackOptions options;
    options.alternativeMarker = true;
    Bytes archive;
    ASSERT_TRUE(PackArchive(members, options, archive).ok());
    // The marker is seven bytes long, and the ASSERT above guarantees that there is an archive to
    // read them from.
    EXPECT_EQ(std::string(archive.begin(), archive.begin() + 7), "Ombrel!");
    unsigned char* out = nullptr;
    uint32_t size = 0;
    // The member was packed as a.txt, so finding it this way shows that the lookup ignores case.
    ASSERT_EQ(ExtractMemberFromMemory(&out, &size, "A.TXT", archive, nullptr), 1);
    std::free(out);
    EXPECT_EQ(size, 1000u);
}

TEST(WriterErrors, NamesAndPasswordsAreChecked) {
    struct Case {
        std::vector<std::string> names;
        PackStatus status;
    };
    // Names count as duplicates when they differ only in case or in the kind of slash. The length
    // limit lies between 259 characters, accepted in the last row, and 260, refused. Absolute
    // paths, drive letters, empty components and parent steps are refused as well.
    const Case cases[] = {
        {{"dir/a.txt", "DIR\\A.TXT"}, PackStatus::DuplicateName},
        {{"a_b", "a/b"}, PackStatus::DuplicateName},   // the reader cannot tell these apart
        {{std::string(260, 'x')}, PackStatus::NameTooLong},
        {{"/etc/passwd"}, PackStatus::BadName},
        {{"c:/x"}, PackStatus::BadName},
        {{"a/../b"}, PackStatus::BadName},
        {{"a//b"}, PackStatus::BadName},
        {{""}, PackStatus::BadName},
        {{std::string(259, 'x'), "a/b/c.txt"}, PackStatus::Ok},
    };
    for (const Case& c : cases) {
        std::vector<PackMember> members;
        // Every member gets the same three bytes, so only the names can decide the status.
        for (const auto& n : c.names) members.push_back({n, {1, 2, 3}, 0, 0x20, {}});
        Bytes archive;
        EXPECT_EQ(PackArchive(members, {}, archive).status, c.status) << c.names[0];
    }
    PackOptions options;
    options.password = std::string(255, 'p');
    Bytes archive;
    EXPECT_EQ(PackArchive(std::vector<PackMember>{{"a", {1}, 0, 0x20, {}}}, options, archive).status,
              PackStatus::BadPassword);
}

// nbtool pack and nbtool test, end to end, in a scratch folder.
class WriterTool : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run side by side out of each other's
        // folders. A folder left over from an earlier process with the same id is cleared before
        // use.
        dir_ = std::filesystem::temp_directory_path() /
               ("nb-writer-test-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "sub");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void WriteFile(const std::string& name, const Bytes& data) {
        // The stream is a temporary that closes at the end of the statement, so the data is on
        // file before nbtool is started. It creates no folders, which is why SetUp makes sub.
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                            std::streamsize(data.size()));
    }
    // Runs nbtool in the scratch folder; returns the exit code, output in `output`.
    int Run(const std::string& args, std::string& output) {
        std::string log = (dir_ / "log.txt").string();
        // Changing folder first lets the arguments use relative names. They go to the shell
        // unquoted and are split at spaces. Each run overwrites the log, so output holds the text
        // of the latest run alone.
        std::string command = "cd '" + dir_.string() + "' && '" NB_NBTOOL "' " + args + " > '" + log + "' 2>&1";
        int status = std::system(command.c_str());
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), {});
        return WEXITSTATUS(status);
    }

    std::filesystem::path dir_;
};

TEST_F(WriterTool, PackThenTestReportsEveryCrcMatching) {
    WriteFile("sub/text.txt", Text(20000, 1));
    WriteFile("song.mod", ModuleLike(2));
    WriteFile("empty", {});
    std::string out;
    for (const char* options : {"--method fast --solid --archive-password", "--password pw --marker alt"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(Run(std::string("pack out.dat sub/text.txt song.mod empty ") + options, out), 0) << out;
        // The test command needs the password that matches the pack options: the flag for the
        // first set, the literal password for the second.
        std::string password = std::string(options).find("archive-password") != std::string::npos
                                   ? " --archive-password"
                                   : std::string(options).find("pw") != std::string::npos ? " -p pw" : "";
        ASSERT_EQ(Run("test out.dat" + password, out), 0) << out;
        EXPECT_NE(out.find("3 members ok, 0 failed"), std::string::npos) << out;
        EXPECT_NE(out.find("sub\\text.txt"), std::string::npos) << out;   // stored with backslashes
    }
}

TEST_F(WriterTool, MembersReadFromFilesPackAsMembersInMemory) {
    // Read piece by piece from their files, members give the same archive as
    // the same bytes in memory: text, a module, noise that does not shrink
    // (stored from a second read of its file), and an empty file.
    auto members = Members({{"text.txt", Text(3000000, 4)},
                            {"song.mod", ModuleLike(5)},
                            {"noise.bin", RandomBytes(1500000, 6)},
                            {"empty", {}}});
    std::vector<PackMember> fromFiles;
    for (const PackMember& m : members) {
        WriteFile(m.name, m.data);
        PackMember f;
        // This leaves data empty and the contents are read during packing, so the files must stay
        // in place until PackArchiveToFile has returned.
        ASSERT_TRUE(PackMemberFromFile((dir_ / m.name).string(), m.name, f).ok());
        EXPECT_TRUE(f.data.empty());
        // The time is part of each header, so it has to match for the archives to be equal byte
        // for byte.
        f.dosTime = m.dosTime;
        fromFiles.push_back(std::move(f));
    }
    for (const Config& config : {Config{PackMethod::Fast, false, "pw"}, Config{PackMethod::Fast, true, ""},
                                 Config{PackMethod::Store, false, ""}}) {
        SCOPED_TRACE(Describe(config));
        PackOptions options;
        options.method = config.method;
        options.solid = config.solid;
        options.password = config.password;
        std::string path = (dir_ / "out.dat").string();
        ASSERT_TRUE(PackArchiveToFile(path, fromFiles, options).ok());
        std::ifstream in(path, std::ios::binary);
        Bytes written((std::istreambuf_iterator<char>(in)), {});
        // RoundTrip packs the in-memory members and extracts them again, so equality also proves
        // the archive on disk readable.
        EXPECT_TRUE(written == RoundTrip(members, config)) << "archives differ";
    }
    PackMember missing;
    EXPECT_EQ(PackMemberFromFile((dir_ / "nothing").string(), "nothing", missing).status, PackStatus::CannotRead);
    // A folder exists but has no contents to read, and must be reported like a file that is not
    // there.
    EXPECT_EQ(PackMemberFromFile(dir_.string(), "dir", missing).status, PackStatus::CannotRead);
}

TEST_F(WriterTool, FailuresLeaveNoArchive) {
    WriteFile("a.txt", Text(100, 1));
    std::string out;
    // The first member is fine and the second is not, so the failure must also leave nothing of
    // the good one behind.
    EXPECT_EQ(Run("pack out.dat a.txt missing.txt", out), 1);
    EXPECT_NE(out.find("cannot read 'missing.txt'"), std::string::npos) << out;
    EXPECT_EQ(Run("pack out.dat a.txt ./a.txt", out), 1) << out;   // "." component
    EXPECT_EQ(Run("pack out.dat ../x", out), 1) << out;
    EXPECT_EQ(Run("pack out.dat a.txt A.TXT", out), 1) << out;
    EXPECT_EQ(Run("pack nowhere/out.dat a.txt", out), 1) << out;
    EXPECT_NE(out.find("cannot write"), std::string::npos) << out;
    // An unknown option value is an error in the command line and exits with 2, while failures of
    // the packing itself exit with 1.
    EXPECT_EQ(Run("pack out.dat a.txt --method smallest", out), 2);
    // Checked once after all the runs. Only the input, the log and the folder from SetUp may
    // remain, so a partial archive or a temporary file under any other name fails the test too.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_TRUE(entry.path().filename() == "a.txt" || entry.path().filename() == "log.txt" ||
                    entry.path().filename() == "sub")
            << entry.path();
}

}  // namespace
}  // namespace archive
