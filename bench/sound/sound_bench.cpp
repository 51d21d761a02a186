// What the sound path costs while the disk plays: seconds of 44.1 kHz stereo
// mixed per CPU second for real modules, with and without the reverb, and
// the cost of one spectrum read (the player reads up to 20 a second).
//
// "audio_s_per_cpu_s" is the speed-up over real time; 100 / that figure is
// the share of one core the mixing takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/output.h"
#include "sound/sound_system.h"

namespace {

namespace out = sound::output;

constexpr int kRate = 44100;
constexpr size_t kCallbackFrames = 512;   // what SDL asks for at a time

std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream f(std::string(NB_SHARED_DIR) + "/fixtures/modules/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

const char* const kModules[] = {"QD-ANOTH.mo3", "dannyelf_ll.mo3", "the_big_march_in_space.it"};

void BM_Mix(benchmark::State& state) {
    const char* name = kModules[state.range(0)];
    const bool reverb = state.range(1) != 0;
    auto bytes = ReadFixture(name);
    out::Output output;
    output.OpenOffline(kRate, reverb ? out::kDevice3D : 0);
    if (reverb) output.SetReverbParameters(8, 0.5f, 2.886f, 1.304f);
    out::Handle h = output.LoadModule(bytes, reverb ? sound::kMusicFlagsReverb : sound::kMusicFlagsPlain);
    if (!h) {
        state.SkipWithError("module did not load");
        return;
    }
    output.Start();
    output.Play(h);
    std::vector<float> mix(2 * kCallbackFrames);
    size_t frames = 0;
    for (auto _ : state) {
        output.Render(mix);
        benchmark::DoNotOptimize(mix.data());
        frames += kCallbackFrames;
        if (!output.IsActive(h)) output.PlayFromStart(h);
    }
    state.SetLabel(std::string(name) + (reverb ? " +reverb" : ""));
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_Fft512Read(benchmark::State& state) {
    auto bytes = ReadFixture(kModules[0]);
    out::Output output;
    output.OpenOffline(kRate, 0);
    out::Handle h = output.LoadModule(bytes, sound::kMusicFlagsPlain);
    output.Start();
    output.Play(h);
    std::vector<float> mix(2 * 4096);
    output.Render(mix);
    std::array<float, out::kFftBins> bins{};
    for (auto _ : state) {
        output.GetFft512(h, bins);
        benchmark::DoNotOptimize(bins.data());
    }
}
BENCHMARK(BM_Fft512Read)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
