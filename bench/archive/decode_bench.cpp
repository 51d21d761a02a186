// Decode throughput of the archive reader against zlib's inflate on the same
// output bytes, measured side by side in one run: every iteration decodes the
// member through ExtractMemberFromMemory and inflates a zlib level-9 stream of
// the member's bytes, and the counters give both rates (MB of output per
// second) and their ratio. Extra archives can be named in NB_BENCH_ARCHIVES
// (colon-separated "path=member" pairs).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/cipher.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// compressBound gives the largest size a stream of this input can take, so the buffer is big
// enough up front. compress2 reads size as the capacity and writes back the real length, to which
// the vector is then cut.
std::vector<uint8_t> Deflate9(const std::vector<uint8_t>& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9);
    out.resize(size);
    return out;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Both times are sums over the whole run, hence the factor of iterations. With 2,000,000 bytes,
// 100 iterations, 0.5 s for ours and 1.0 s for zlib, the counters read 400, 200 and a ratio of 2,
// so a ratio above 1 means the archive reader is the faster one.
void ReportRates(benchmark::State& state, size_t bytes, double oursSeconds, double zlibSeconds) {
    double ours = double(bytes) * double(state.iterations()) / oursSeconds / 1e6;
    double zlib = double(bytes) * double(state.iterations()) / zlibSeconds / 1e6;
    state.counters["ours_MBps"] = ours;
    state.counters["inflate_MBps"] = zlib;
    state.counters["ratio"] = ours / zlib;
}

void DecodeMember(benchmark::State& state, const std::string& archivePath, const std::string& member) {
    std::vector<uint8_t> archiveBytes = ReadFile(archivePath);
    unsigned char* data = nullptr;
    uint32_t size = 0;
    // This untimed extraction settles whether the member can be read and supplies the bytes that
    // zlib gets to compress, so both decoders produce the same output. On failure the benchmark is
    // skipped before its loop starts.
    if (archive::ExtractMemberFromMemory(&data, &size, member.c_str(), archiveBytes, nullptr) != 1) {
        state.SkipWithError("member not found");
        return;
    }
    // The extracted buffer belongs to the caller and is released with free, so the bytes are
    // copied out first.
    std::vector<uint8_t> raw(data, data + size);
    std::free(data);
    std::vector<uint8_t> deflated = Deflate9(raw);
    std::vector<uint8_t> inflated(raw.size());

    Clock::duration ours{}, zlib{};
    // The library's own time per iteration covers both decoders together; the separate rates come
    // from the two sums kept here. Freeing the extracted buffer falls between the two timed spans
    // and counts for neither.
    for (auto _ : state) {
        auto t0 = Clock::now();
        archive::ExtractMemberFromMemory(&data, &size, member.c_str(), archiveBytes, nullptr);
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(data);
        std::free(data);
        // uncompress overwrites this with the length produced, so the capacity is set afresh for
        // each call.
        uLongf outSize = uLongf(inflated.size());
        auto t2 = Clock::now();
        uncompress(inflated.data(), &outSize, deflated.data(), uLong(deflated.size()));
        auto t3 = Clock::now();
        benchmark::DoNotOptimize(inflated.data());
        ours += t1 - t0;
        zlib += t3 - t2;
    }
    ReportRates(state, raw.size(), Seconds(ours), Seconds(zlib));
    state.SetLabel(member + " " + std::to_string(raw.size()) + " bytes");
}

void Decipher(benchmark::State& state) {
    std::vector<uint8_t> raw(1 << 20);
    // A fixed formula gives the same input in every run. Bits 13 to 20 of the product are kept: i
    // = 0, 1, 2 give 0, 187, 119.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t((i * 2654435761u) >> 13);
    std::vector<uint8_t> deflated = Deflate9(raw);
    std::vector<uint8_t> inflated(raw.size());
    std::vector<uint8_t> buffer = raw;
    archive::CipherState cipher;
    cipher.SetPasswordKeys("copperwindsmokes");

    Clock::duration ours{}, zlib{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        // Blocks are deciphered in place, so each iteration starts from the previous one's output.
        // The buffer's 1,048,576 bytes divide evenly into 65,536 blocks of 16, so the last span
        // ends exactly at the buffer's end.
        for (size_t i = 0; i < buffer.size(); i += 16) cipher.DecipherBlock(std::span<uint8_t, 16>(&buffer[i], 16));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(buffer.data());
        uLongf outSize = uLongf(inflated.size());
        auto t2 = Clock::now();
        uncompress(inflated.data(), &outSize, deflated.data(), uLong(deflated.size()));
        auto t3 = Clock::now();
        ours += t1 - t0;
        zlib += t3 - t2;
    }
    ReportRates(state, raw.size(), Seconds(ours), Seconds(zlib));
}

void RegisterAll() {
    const std::string rar = std::string(NB_SHARED_DIR) + "/fixtures/rar/";
    struct Case {
        const char* name;
        std::string path;
        const char* member;
    } cases[] = {
        {"lz/test.exe", rar + "Rar2.rar", "exe\\test.exe"},
        {"lz/test.jpg", rar + "Rar2.rar", "jpg\\test.jpg"},
        {"lz/text", rar + "Rar2.rar", "????.txt"},
        {"audio/BoatModernEnglish.wav", rar + "BoatModernEnglish-audio-text-unpack20.rar", "BoatModernEnglish.wav"},
        {"audio/pMM.bin", rar + "test_v2.rar", "pMM.bin"},
    };
    // The benchmarks run after this function has returned and its array is gone, so the lambda
    // holds its own copy of the case.
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(c.name, [c](benchmark::State& s) { DecodeMember(s, c.path, c.member); })
            ->Unit(benchmark::kMicrosecond);
    if (const char* extra = std::getenv("NB_BENCH_ARCHIVES")) {
        std::stringstream list(extra);
        std::string item;
        // "a.rar=x.bin:b.rar=y.bin" registers extra/x.bin and extra/y.bin. The split is at the
        // first '=', so a member name may contain that sign but a path may not; items without one
        // are passed over.
        while (std::getline(list, item, ':')) {
            size_t eq = item.find('=');
            if (eq == std::string::npos) continue;
            std::string path = item.substr(0, eq), member = item.substr(eq + 1);
            benchmark::RegisterBenchmark(("extra/" + member).c_str(),
                                         [path, member](benchmark::State& s) { DecodeMember(s, path, member); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("cipher/decipher-1MiB", Decipher)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    // Registration has to come before RunSpecifiedBenchmarks, which runs what is registered by
    // then.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
