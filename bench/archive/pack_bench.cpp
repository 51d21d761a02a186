// Packs a mixed corpus of about 32 MiB (text, system executables and
// libraries, 8-bit and 16-bit PCM) and prints, side by side in one run, the
// packed size against zlib level 9 and the decode speed against zlib's
// inflate, per kind of data, plus the packing speed of each method.
//
// usage: pack_bench [MiB per kind, default 8]
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/writer.h"

namespace {

namespace fs = std::filesystem;

// The machine is shared, so speeds are taken from this process's CPU time
// (everything here runs on one thread) rather than from the wall clock.
struct Clock {
    using time_point = double;
    // Seconds as a double, so that plain subtraction gives a duration: 2 s and 500,000,000 ns
    // become 2.5. The starting point has no meaning of its own; callers use differences.
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
};

double Seconds(double since) { return Clock::now() - since; }

// Whole files under `roots` whose names pass `wanted`, in sorted order, until
// `limit` bytes are gathered.
std::vector<uint8_t> GatherFiles(const std::vector<std::string>& roots, size_t limit, bool (*wanted)(const fs::path&)) {
    std::vector<fs::path> paths;
    for (const auto& root : roots) {
        // With an error code instead of exceptions, a root that cannot be opened yields the end
        // iterator and adds nothing. An error while advancing ends the walk of that root, and the
        // next root is still tried.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // is_regular_file follows links, so links are ruled out separately; otherwise a
            // library would be gathered again under each of its linked names.
            if (it->is_regular_file(ec) && !it->is_symlink(ec) && wanted(it->path())) paths.push_back(it->path());
        }
    }
    // Directory order is unspecified. Sorting makes the choice of files repeatable on the same
    // machine.
    std::sort(paths.begin(), paths.end());
    std::vector<uint8_t> out;
    for (const auto& p : paths) {
        if (out.size() >= limit) break;
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // At a limit of 8 MiB, files over 2 MiB are left out, so a full corpus takes at least four
        // files.
        if (bytes.size() > limit / 4) continue;   // keep some variety
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // The last file may run past the limit and is cut there. If the roots hold too little, the
    // result is simply shorter.
    out.resize(std::min(out.size(), limit));
    return out;
}

bool IsText(const fs::path& p) {
    auto e = p.extension();
    return e == ".h" || e == ".hpp" || e == ".txt" || e == ".md" || e == ".html";
}

// The search looks anywhere in the name because versioned libraries such as libz.so.1 have ".1" as
// their extension. Files directly in /usr/bin pass whatever their name.
bool IsBinary(const fs::path& p) {
    std::string name = p.filename().string();
    return name.find(".so") != std::string::npos || p.parent_path() == "/usr/bin";
}

// Sine tones, a slow sweep and noise, as a tracker's samples might hold.
std::vector<uint8_t> MakePcm(size_t bytes, int bytesPerSample, int channels, uint32_t seed) {
    // A fixed seed repeats the same noise from run to run.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<uint8_t> out;
    out.reserve(bytes);
    // Whole frames are written, one sample per channel in turn, so the last one may overshoot; the
    // resize at the end trims it to the exact byte count.
    for (size_t frame = 0; out.size() < bytes; ++frame) {
        double t = double(frame) / 22050.0;
        for (int c = 0; c < channels; ++c) {
            // The first tone is 220 Hz in channel 0 and 330 Hz in channel 1, so stereo channels
            // are related but not equal.
            double v = 0.45 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) +
                       0.25 * std::sin(2 * M_PI * (330.0 + 40.0 * std::sin(t)) * t) + 0.02 * noise(random);
            // The tones reach at most 0.70 together, but the noise has no bound, so the clamp
            // keeps the sample conversions below in range.
            v = std::clamp(v, -1.0, 1.0);
            if (bytesPerSample == 1) {
                // 8-bit samples are unsigned around 128: v = 0.5 gives 188, and the extremes are 8
                // and 248.
                out.push_back(uint8_t(int(std::lround(v * 120.0)) + 128));
            } else {
                // 16-bit samples are signed, low byte first: v = -0.5 gives -15000, stored as 0x68
                // 0xC5.
                int16_t s = int16_t(std::lround(v * 30000.0));
                out.push_back(uint8_t(s));
                out.push_back(uint8_t(uint16_t(s) >> 8));
            }
        }
    }
    out.resize(bytes);
    return out;
}

struct Kind {
    const char* name;
    std::vector<uint8_t> data;
};

struct Row {
    size_t zlibSize = 0, bestSize = 0, fastSize = 0;
    double packBest = 0, packFast = 0, decode = 0, inflate = 0;   // MB/s
};

double MBps(size_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

// Packs the data with zlib and with both methods, then times decoding of the archive made with the
// default options, the one reported as "best". The decode column therefore says nothing about the
// fast method's archive.
Row Measure(const Kind& kind) {
    Row row;
    const auto& data = kind.data;

    uLongf zlibSize = compressBound(uLong(data.size()));
    std::vector<uint8_t> zipped(zlibSize);
    compress2(zipped.data(), &zlibSize, data.data(), uLong(data.size()), 9);
    row.zlibSize = zlibSize;

    std::vector<archive::PackMember> members(1);
    // The extraction below looks the member up by this same name.
    members[0].name = kind.name;
    members[0].data = data;
    std::vector<uint8_t> best, fast;
    archive::PackOptions options;
    auto start = Clock::now();
    archive::PackArchive(members, options, best);
    row.packBest = MBps(data.size(), Seconds(start));
    options.method = archive::PackMethod::Fast;
    start = Clock::now();
    archive::PackArchive(members, options, fast);
    row.packFast = MBps(data.size(), Seconds(start));
    row.bestSize = best.size();
    row.fastSize = fast.size();

    // Decode and inflate alternately, keeping each one's best of a few runs.
    std::vector<uint8_t> inflated(data.size());
    // The starting value is far above any real run, so the first run replaces it. Keeping the
    // minimum drops runs slowed by other work.
    double decodeTime = 1e9, inflateTime = 1e9;
    for (int run = 0; run < 3; ++run) {
        unsigned char* out = nullptr;
        uint32_t size = 0;
        start = Clock::now();
        int ok = archive::ExtractMemberFromMemory(&out, &size, kind.name, best, nullptr);
        decodeTime = std::min(decodeTime, Seconds(start));
        // The order matters: the bytes are compared once success and the size are known, so the
        // comparison stays within the output.
        bool same = ok == 1 && size == data.size() && std::equal(data.begin(), data.end(), out);
        std::free(out);
        if (!same) {
            std::fprintf(stderr, "pack_bench: %s did not come back intact\n", kind.name);
            std::exit(1);
        }
        uLongf inflatedSize = uLongf(inflated.size());
        start = Clock::now();
        uncompress(inflated.data(), &inflatedSize, zipped.data(), zlibSize);
        inflateTime = std::min(inflateTime, Seconds(start));
    }
    row.decode = MBps(data.size(), decodeTime);
    row.inflate = MBps(data.size(), inflateTime);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    // The argument may be a fraction: 0.5 gives 524,288 bytes per kind.
    size_t perKind = size_t(argc > 1 ? std::atof(argv[1]) * 1048576.0 : 8.0 * 1048576.0);
    std::vector<Kind> kinds;
    kinds.push_back({"text", GatherFiles({"/usr/include", "/usr/share/doc"}, perKind, IsText)});
    kinds.push_back({"binaries", GatherFiles({"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, perKind, IsBinary)});
    // The two 8-bit kinds get half a share each, so the default corpus is 8 + 8 + 4 + 4 + 8 = 32
    // MiB when the folders hold enough files.
    kinds.push_back({"pcm8-mono", MakePcm(perKind / 2, 1, 1, 1)});
    kinds.push_back({"pcm8-stereo", MakePcm(perKind / 2, 1, 2, 2)});
    kinds.push_back({"pcm16-stereo", MakePcm(perKind, 2, 2, 3)});

    std::printf("%-13s %9s %9s %9s %6s %9s %6s | %9s %9s | %9s %9s %6s\n", "kind", "input", "zlib-9", "best",
                "ratio", "fast", "ratio", "best MB/s", "fast MB/s", "decode", "inflate", "ratio");
    size_t total = 0;
    double bestSeconds = 0, fastSeconds = 0;
    for (const Kind& kind : kinds) {
        total += kind.data.size();
        Row r = Measure(kind);
        // Time is recovered from each rate and summed, because averaging the rates would favour
        // the fast kinds: 8 MB at 2 MB/s and 8 MB at 8 MB/s take 5 s, which is 3.2 MB/s overall,
        // not 5.
        bestSeconds += double(kind.data.size()) / 1e6 / r.packBest;
        fastSeconds += double(kind.data.size()) / 1e6 / r.packFast;
        std::printf("%-13s %9zu %9zu %9zu %6.3f %9zu %6.3f | %9.2f %9.2f | %9.1f %9.1f %6.2f\n", kind.name,
                    kind.data.size(), r.zlibSize, r.bestSize, double(r.bestSize) / double(r.zlibSize), r.fastSize,
                    double(r.fastSize) / double(r.zlibSize), r.packBest, r.packFast, r.decode, r.inflate,
                    r.decode / r.inflate);
        // Shows each row as soon as it is measured, even when the output goes to a pipe.
        std::fflush(stdout);
    }
    std::printf("whole corpus: best packs %.2f MB/s, fast %.2f MB/s\n", double(total) / 1e6 / bestSeconds,
                double(total) / 1e6 / fastSeconds);
    std::printf("corpus: %.1f MiB; ratio = ours / zlib; speeds in MB of input (packing) or output (decode,\n"
                "inflate) per second of process CPU time\n",
                double(total) / 1048576.0);
    return 0;
}
