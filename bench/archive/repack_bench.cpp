// Repacks every compressed member of the real RAR 2.x archives among the
// fixtures, archive by archive (solid ones as a solid stream again, encrypted
// ones with their password), and prints side by side, from one run, the
// packed size the original archiver reached and what the best and fast
// methods reach on the same bytes: per member, and in total for the members
// the original coded in LZ mode and for those it coded in audio mode.
//
// usage: repack_bench [fixture folder]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/writer.h"

namespace {

constexpr const char* kFixturePassword = "password";   // every encrypted fixture member uses it

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// The members whose original streams switch to audio mode (see the fixtures'
// manifest); every other compressed member was coded in LZ mode throughout.
bool CodedAsAudio(const std::string& member) { return member == "pMM.bin" || member == "BoatModernEnglish.wav"; }

struct Original {
    archive::BlockInfo block;
    Bytes data;
    bool audio = false;
};

// The packed sizes of `members` packed with `method` as the original archive was.
std::vector<uint32_t> Repack(const std::vector<Original>& originals, bool solid, bool encrypted,
                             archive::PackMethod method) {
    std::vector<archive::PackMember> members;
    for (const Original& o : originals) members.push_back({o.block.name, o.data, o.block.fileTime, 0x20, {}});
    archive::PackOptions options;
    options.method = method;
    options.solid = solid;
    if (encrypted) options.password = kFixturePassword;
    Bytes packed;
    archive::PackResult result = archive::PackArchive(members, options, packed);
    archive::Listing listing = archive::ListArchiveInMemory(packed);
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < listing.blocks.size(); ++i) {
        const auto& b = listing.blocks[i];
        unsigned char* out = nullptr;
        uint32_t size = 0;
        int ok = archive::ExtractMemberFromMemory(&out, &size, b.name.c_str(), packed,
                                                  encrypted ? kFixturePassword : nullptr);
        std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
        const Bytes& want = originals[i].data;
        if (!result.ok() || ok != 1 || size != want.size() || !std::equal(want.begin(), want.end(), out)) {
            std::fprintf(stderr, "repack_bench: %s did not come back intact\n", b.name.c_str());
            std::exit(1);
        }
        sizes.push_back(b.packedSize);
    }
    return sizes;
}

struct Totals {
    uint64_t original = 0, best = 0, fast = 0;
};

void PrintTotal(const char* label, const Totals& t) {
    std::printf("%-44s %8llu %8llu %6.3f %8llu %6.3f\n", label, (unsigned long long)t.original,
                (unsigned long long)t.best, double(t.best) / double(t.original), (unsigned long long)t.fast,
                double(t.fast) / double(t.original));
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : NB_SHARED_DIR "/fixtures/rar";
    const char* archives[] = {"test_v2.rar", "test_v2solid5.rar", "Rar2.rar", "rar2-unix-owner.rar",
                              "rar202-comment-psw.rar", "BoatModernEnglish-audio-text-unpack20.rar"};
    std::printf("%-44s %8s %8s %6s %8s %6s\n", "archive / member (mode)", "original", "best", "ratio", "fast",
                "ratio");
    Totals lz, audio;
    for (const char* name : archives) {
        std::string path = dir + "/" + name;
        Bytes bytes = ReadFile(path);
        archive::Listing listing = archive::ListArchiveInMemory(bytes);
        std::vector<Original> originals;
        bool encrypted = false;
        for (const auto& b : listing.blocks) {
            if (b.headType != archive::kFileBlock || b.unpackVersion != 20 || b.method == archive::kMethodStored ||
                b.unpackedSize == 0)
                continue;
            Original o;
            o.block = b;
            o.audio = CodedAsAudio(b.name);
            encrypted = b.flags & archive::kFileEncrypted;
            unsigned char* out = nullptr;
            uint32_t size = 0;
            archive::ExtractMember(&out, &size, b.name.c_str(), path.c_str(), encrypted ? kFixturePassword : nullptr);
            o.data.assign(out, out + size);
            std::free(out);
            originals.push_back(std::move(o));
        }
        if (originals.empty()) continue;
        bool solid = listing.mainFlags & archive::kMainSolid;
        std::vector<uint32_t> best = Repack(originals, solid, encrypted, archive::PackMethod::Best);
        std::vector<uint32_t> fast = Repack(originals, solid, encrypted, archive::PackMethod::Fast);
        for (size_t i = 0; i < originals.size(); ++i) {
            const Original& o = originals[i];
            Totals& t = o.audio ? audio : lz;
            t.original += o.block.packedSize;
            t.best += best[i];
            t.fast += fast[i];
            std::string label = std::string(name) + " / " + o.block.name + (o.audio ? " (audio)" : " (LZ)");
            std::printf("%-44s %8u %8u %6.3f %8u %6.3f\n", label.c_str(), o.block.packedSize, best[i],
                        double(best[i]) / o.block.packedSize, fast[i], double(fast[i]) / o.block.packedSize);
        }
    }
    PrintTotal("total, members the original coded as LZ", lz);
    PrintTotal("total, members the original coded as audio", audio);
    std::printf("sizes are packed bytes per member; ratio = ours / original archiver's\n");
    return 0;
}
