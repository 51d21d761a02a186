// The sound output on offline rendering: module life, transport moves,
// volume, spectrum, reverb and the absence of clicks.
//
// Sections: module life (load, handles, the end of a song) · restarts ·
// transport (output stop/start, seek, module stop, volume) · spectrum ·
// reverb · clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "xm/module_builder.h"
#include "sound/module_info.h"
#include "sound/output.h"
#include "sound/sound_system.h"
#include "test_support.h"

namespace {

using sound::output::Handle;
using sound::output::Output;
using soundtest::Left;
using soundtest::Peak;
using soundtest::Render;
using soundtest::RenderFrames;
using soundtest::Rms;

constexpr int kRate = 44100;
constexpr uint32_t kPlain = sound::kMusicFlagsPlain;
constexpr size_t kRamp = 221;   // 5 ms at 44.1 kHz, rounded up

std::vector<uint8_t> Tone(double hz, double seconds, xm::Waveform wave = xm::Waveform::Sine, int channels = 1,
                          int step = 0) {
    xm::TestModuleOptions o;
    o.frequencyHz = hz;
    o.seconds = seconds;
    o.wave = wave;
    o.channels = channels;
    o.stepSemitones = step;
    o.stepSeconds = 0.1;
    return xm::BuildTestModule(o);
}

struct Offline {
    Output out;
    explicit Offline(uint32_t flags = 0) {
        EXPECT_TRUE(out.OpenOffline(kRate, flags));
        out.Start();
    }
    Handle Load(const std::vector<uint8_t>& bytes, uint32_t flags = kPlain) {
        Handle h = out.LoadModule(bytes, flags);
        EXPECT_NE(h, 0u);
        return h;
    }
    // Loads `bytes` and plays it from its start.
    Handle Play(const std::vector<uint8_t>& bytes, uint32_t flags = kPlain) {
        Handle h = Load(bytes, flags);
        out.Play(h);
        return h;
    }
};

// The first `seconds` of `bytes` played from its start on an output of its
// own, undisturbed: what a test holds a moved, stopped or restarted song
// against.
std::vector<float> Undisturbed(const std::vector<uint8_t>& bytes, double seconds) {
    Offline ref;
    ref.Play(bytes);
    return Render(ref.out, seconds);
}

// Samples a and b agree within `tolerance` over [0, n).
::testing::AssertionResult SameSignal(const std::vector<float>& a, size_t aFirst, const std::vector<float>& b,
                                      size_t bFirst, size_t n, float tolerance = 1e-4f) {
    for (size_t i = 0; i < n; ++i) {
        float x = a.at(2 * (aFirst + i)), y = b.at(2 * (bFirst + i));
        if (std::fabs(x - y) > tolerance)
            return ::testing::AssertionFailure() << "frame " << i << ": " << x << " vs " << y;
    }
    return ::testing::AssertionSuccess();
}

// ---- module life -----------------------------------------------------------

TEST(SoundOutput, BuiltModuleDescribesItself) {
    auto bytes = Tone(440, 3.0, xm::Waveform::Square, 3);
    sound::output::ModuleInfo info;
    ASSERT_TRUE(sound::output::DescribeModule(bytes, info));
    EXPECT_EQ(info.format, "xm");
    EXPECT_EQ(info.title, "test tone");
    EXPECT_EQ(info.channels, 3);
    EXPECT_NEAR(info.seconds, 3.0, 0.02);
}

TEST(SoundOutput, RefusesWhatIsNotAModule) {
    Offline o;
    std::vector<uint8_t> junk(4000, 0x41);
    EXPECT_EQ(o.out.LoadModule(junk, kPlain), 0u);
    EXPECT_EQ(o.out.LoadModule({}, kPlain), 0u);
}

TEST(SoundOutput, RejectsUnknownHandlesAndRatesAndSecondOpen) {
    Output out;
    EXPECT_FALSE(out.OpenOffline(1000, 0));
    EXPECT_FALSE(out.OpenOffline(400000, 0));
    ASSERT_TRUE(out.OpenOffline(kRate, 0));
    EXPECT_FALSE(out.OpenOffline(kRate, 0));
    std::array<float, 256> bins;
    bins.fill(7.0f);
    EXPECT_FALSE(out.Play(0));
    EXPECT_FALSE(out.IsActive(12345));
    EXPECT_FALSE(out.GetFft512(0, bins));
    EXPECT_EQ(bins[0], 7.0f) << "a failed read leaves the buffer as it was";

    Handle h = out.LoadModule(Tone(440, 1.0), kPlain);
    ASSERT_NE(h, 0u);
    out.Free();
    ASSERT_TRUE(out.OpenOffline(kRate, 0));
    EXPECT_FALSE(out.Play(h)) << "Free released the module; its handle is dead";
    Handle again = out.LoadModule(Tone(440, 1.0), kPlain);
    EXPECT_NE(again, h) << "a new module in the same slot has a new handle";
}

TEST(SoundOutput, ModulePlaysOnceThenReportsInactive) {
    Offline o;
    Handle h = o.Load(Tone(440, 0.5));
    EXPECT_FALSE(o.out.IsActive(h)) << "loaded modules wait to be played";
    EXPECT_EQ(Peak(Render(o.out, 0.2)), 0.0f);
    ASSERT_TRUE(o.out.Play(h));
    EXPECT_TRUE(o.out.IsActive(h));
    auto first = Render(o.out, 0.4);
    EXPECT_GT(Rms(Left(first, kRamp)), 0.05f);
    EXPECT_TRUE(o.out.IsActive(h));
    // The song stops after its last row, at 0.5 s; the 5 ms end ramp follows.
    auto rest = Render(o.out, 0.3);
    EXPECT_FALSE(o.out.IsActive(h)) << "the song is over and does not loop";
    EXPECT_EQ(Peak(Left(rest, size_t(0.11 * kRate))), 0.0f);
    EXPECT_TRUE(o.out.Play(h));
    Render(o.out, 0.05);
    EXPECT_FALSE(o.out.IsActive(h)) << "playing from the end ends at once";
}

// A song that stops on a loud held note: the library stops dead, the mixer
// ramps the last level down to zero instead of cutting it.
TEST(SoundOutput, SongEndingOnALoudNoteRampsOut) {
    for (uint32_t flags : {kPlain, sound::output::kMusicCalcLength}) {   // with and without the module's own ramping
        SCOPED_TRACE(flags);
        Offline o;
        Handle h = o.Load(soundtest::HeldNoteModule(0.48, 0.9f), flags);
        o.out.Play(h);
        auto mix = Render(o.out, 0.7);
        EXPECT_FALSE(o.out.IsActive(h));
        auto left = Left(mix);
        size_t last = left.size();
        while (last > 0 && left[last - 1] == 0.0f) --last;
        ASSERT_GT(last, kRamp);
        ASSERT_LT(last, left.size()) << "silence after the end";
        EXPECT_NEAR(double(last) / kRate, 0.48 + 0.005, 0.01) << "the song is over after its last row";
        const float held = left[last - kRamp - 2];
        EXPECT_GT(std::fabs(held), 0.3f) << "the note was loud up to the end";
        // The fade: a bounded step from the held level all the way to zero.
        EXPECT_LE(soundtest::LargestStep({mix.begin() + 2 * (last - 2 * kRamp), mix.end()}), 1.5f * std::fabs(held) / kRamp);
        for (size_t i = last - kRamp + 1; i < last; ++i) ASSERT_LE(std::fabs(left[i]), std::fabs(left[i - 1])) << i;
    }
}

// ---- restarts --------------------------------------------------------------

// A file with two songs in it: order 0 loops on itself (the first song),
// order 1 is a second song that nobody asked for. Loading and restarting
// both play the first song only.
TEST(SoundOutput, PlaysTheFirstSongOfAFileWithTwo) {
    xm::ModuleSong song;
    song.channels = 1;
    xm::ModuleInstrument ins;
    ins.pcm = xm::SynthesizeWave(xm::Waveform::Sine, 4000, 50, 0.8f);
    ins.loop = true;
    song.instruments.push_back(ins);
    xm::ModulePattern first, second;
    first.rows = 16;
    first.cells.resize(16);
    first.cells[0] = {49, 1, 0, 0, 0};
    first.cells[15] = {0, 0, 0, 0x0B, 0x00};   // jump back to order 0: the first song ends here
    second.rows = 32;
    second.cells.resize(32);
    second.cells[0] = {61, 1, 0, 0, 0};
    song.patterns = {first, second};
    song.orders = {0, 1};
    auto bytes = xm::WriteXm(song);
    sound::output::ModuleInfo info;
    ASSERT_TRUE(sound::output::DescribeModule(bytes, info));
    EXPECT_NEAR(info.seconds, 16 * 0.12, 0.01);

    Offline o;
    Handle h = o.Play(bytes);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        sound::output::Position pos;
        Render(o.out, 1.8);
        ASSERT_TRUE(o.out.GetPosition(h, pos));
        EXPECT_EQ(pos.order, 0);
        EXPECT_TRUE(o.out.IsActive(h));
        Render(o.out, 0.3);
        EXPECT_FALSE(o.out.IsActive(h)) << "the second song does not follow";
        o.out.PlayFromStart(h);
    }
}

TEST(SoundOutput, PlayFromStartRestartsAtOrderZeroRowZero) {
    auto bytes = Tone(300, 1.0, xm::Waveform::Sine, 1, 2);   // rises every 0.1 s
    auto reference = Undisturbed(bytes, 0.3);

    Offline o;
    Handle h = o.Play(bytes);
    Render(o.out, 0.55);
    sound::output::Position pos;
    ASSERT_TRUE(o.out.GetPosition(h, pos));
    EXPECT_GT(pos.row, 40);
    ASSERT_TRUE(o.out.PlayFromStart(h));
    ASSERT_TRUE(o.out.GetPosition(h, pos));
    EXPECT_EQ(pos.order, 0);
    EXPECT_EQ(pos.row, 0);
    EXPECT_DOUBLE_EQ(pos.seconds, 0.0);
    auto restarted = Render(o.out, 0.3);
    // After the crossfade the restarted song is the song from its top.
    EXPECT_TRUE(SameSignal(restarted, 2 * kRamp, reference, 2 * kRamp, size_t(0.25 * kRate)));

    // An ended song comes back too.
    Render(o.out, 1.0);
    ASSERT_FALSE(o.out.IsActive(h));
    o.out.PlayFromStart(h);
    EXPECT_TRUE(o.out.IsActive(h));
    EXPECT_TRUE(SameSignal(Render(o.out, 0.3), kRamp, reference, kRamp, size_t(0.25 * kRate)));
}

// Speed and global volume set inside the song must be back to their start
// values after a restart.
TEST(SoundOutput, PlayFromStartResetsThePlaybackState) {
    xm::ModuleSong song;
    song.channels = 1;
    song.speed = 3;
    song.tempo = 125;
    xm::ModuleInstrument ins;
    ins.pcm = xm::SynthesizeWave(xm::Waveform::Sine, 4000, 200, 0.8f);
    ins.loop = true;
    song.instruments.push_back(ins);
    xm::ModulePattern p;
    p.rows = 64;
    p.cells.resize(64);
    p.cells[0] = {49, 1, 0, 0, 0};
    p.cells[20] = {0, 0, 0, 0x10, 0x08};   // global volume 8 of 64
    p.cells[21] = {0, 0, 0, 0x0F, 0x01};   // speed 1
    song.patterns.push_back(p);
    song.orders = {0};
    auto bytes = xm::WriteXm(song);

    auto reference = Undisturbed(bytes, 0.5);

    Offline o;
    Handle h = o.Play(bytes);
    Render(o.out, 1.0);   // row 20 is at 0.48 s
    ASSERT_TRUE(o.out.IsActive(h));
    o.out.PlayFromStart(h);
    auto restarted = Render(o.out, 0.5);
    EXPECT_TRUE(SameSignal(restarted, 2 * kRamp, reference, 2 * kRamp, size_t(0.4 * kRate)));
}

// ---- transport -------------------------------------------------------------

TEST(SoundOutput, StopAndStartOfTheOutputKeepThePosition) {
    auto bytes = Tone(300, 2.0, xm::Waveform::Sine, 1, 1);
    auto reference = Undisturbed(bytes, 1.2);

    Offline o;
    Handle h = o.Play(bytes);
    const size_t before = size_t(0.4 * kRate);
    RenderFrames(o.out, before);
    o.out.Stop();
    EXPECT_FALSE(o.out.IsRunning());
    auto fadeOut = RenderFrames(o.out, kRamp);
    sound::output::Position paused, later;
    o.out.GetPosition(h, paused);
    auto silence = Render(o.out, 0.3);
    o.out.GetPosition(h, later);
    EXPECT_EQ(Peak(silence), 0.0f);
    EXPECT_EQ(paused.seconds, later.seconds) << "nothing moves while the output is stopped";
    EXPECT_TRUE(o.out.IsActive(h)) << "a stopped output does not stop the module";
    EXPECT_GT(Peak(fadeOut), 0.05f);
    o.out.Start();
    auto resumed = Render(o.out, 0.5);
    // The song goes on from where the fade-out left it.
    EXPECT_TRUE(SameSignal(resumed, kRamp, reference, before + kRamp + kRamp, size_t(0.4 * kRate)));
}

// Sign changes of the left channel over frames [first, first + n): twice
// the pitch of a plain tone.
int ZeroCrossings(const std::vector<float>& interleaved, size_t first, size_t n) {
    int count = 0;
    for (size_t i = first + 1; i < first + n; ++i)
        count += (interleaved.at(2 * (i - 1)) < 0.0f) != (interleaved.at(2 * i) < 0.0f);
    return count;
}

// A seek lands where it was asked (the song rising a semitone every 0.1 s
// plays the pitch of that place), time goes on from there, the ends clamp,
// an ended song can be brought back, and playing or not is left alone.
TEST(SoundOutput, SeekMovesTheSongAndPlaysOnFromThere) {
    auto bytes = Tone(300, 2.0, xm::Waveform::Sine, 1, 1);
    auto reference = Undisturbed(bytes, 2.0);

    Offline o;
    Handle h = o.Play(bytes);
    Render(o.out, 0.3);
    ASSERT_TRUE(o.out.Seek(h, 1.25));
    sound::output::Position pos;
    ASSERT_TRUE(o.out.GetPosition(h, pos));
    EXPECT_NEAR(pos.seconds, 1.25, 0.03);
    EXPECT_TRUE(o.out.IsActive(h));
    auto after = Render(o.out, 0.5);
    ASSERT_TRUE(o.out.GetPosition(h, pos));
    EXPECT_NEAR(pos.seconds, 1.75, 0.03);
    // The pitch of 1.3 s, not of 0.3 s where the song was.
    const size_t window = size_t(0.04 * kRate);
    const int landed = ZeroCrossings(after, size_t(0.05 * kRate), window);
    EXPECT_NEAR(landed, ZeroCrossings(reference, size_t(1.30 * kRate), window), 2);
    EXPECT_GT(landed, ZeroCrossings(reference, size_t(0.35 * kRate), window) + 10);

    // Past the end: the song sits at its end and ends; a seek back brings it
    // back to life, and Play sounds it again.
    ASSERT_TRUE(o.out.Seek(h, 99.0));
    ASSERT_TRUE(o.out.GetPosition(h, pos));
    EXPECT_LE(pos.seconds, pos.length + 1e-6);
    Render(o.out, 0.1);
    EXPECT_FALSE(o.out.IsActive(h));
    ASSERT_TRUE(o.out.Seek(h, -5.0));
    ASSERT_TRUE(o.out.GetPosition(h, pos));
    EXPECT_DOUBLE_EQ(pos.seconds, 0.0);
    o.out.Play(h);
    EXPECT_GT(Rms(Left(Render(o.out, 0.2), kRamp)), 0.05f);

    // A stopped module moves but stays silent.
    o.out.StopChannel(h);
    Render(o.out, 0.05);
    ASSERT_TRUE(o.out.Seek(h, 0.5));
    EXPECT_EQ(Peak(Render(o.out, 0.2)), 0.0f);
    ASSERT_TRUE(o.out.GetPosition(h, pos));
    EXPECT_NEAR(pos.seconds, 0.5, 0.03);

    EXPECT_FALSE(o.out.Seek(h + 1, 1.0)) << "an unknown handle";
    EXPECT_FALSE(o.out.Seek(h, std::nan(""))) << "not a number";
    Output closed;
    EXPECT_FALSE(closed.Seek(h, 1.0));
}

TEST(SoundOutput, StopChannelHaltsOnlyThatModuleAndPlayResumesIt) {
    Offline o;
    Handle a = o.Load(Tone(300, 3.0));
    Handle b = o.Load(Tone(500, 3.0));
    o.out.Play(a);
    o.out.Play(b);
    Render(o.out, 0.3);
    o.out.StopChannel(a);
    EXPECT_FALSE(o.out.IsActive(a));
    EXPECT_TRUE(o.out.IsActive(b));
    Render(o.out, 0.1);
    sound::output::Position p1, p2;
    o.out.GetPosition(a, p1);
    Render(o.out, 0.3);
    o.out.GetPosition(a, p2);
    EXPECT_EQ(p1.seconds, p2.seconds);
    EXPECT_NEAR(p1.seconds, 0.3, 0.01);
    o.out.Play(a);
    EXPECT_TRUE(o.out.IsActive(a));
    Render(o.out, 0.2);
    o.out.GetPosition(a, p2);
    EXPECT_NEAR(p2.seconds, p1.seconds + 0.2, 0.01);
}

TEST(SoundOutput, VolumeIsALinearGainOnTheMix) {
    auto bytes = Tone(440, 2.0, xm::Waveform::Square, 2);
    Offline full, half, mute;
    for (Offline* o : {&full, &half, &mute}) o->out.Play(o->Load(bytes));
    half.out.SetVolume(50);
    mute.out.SetVolume(0);
    EXPECT_EQ(half.out.Volume(), 50);
    auto a = Render(full.out, 0.5), b = Render(half.out, 0.5), c = Render(mute.out, 0.5);
    ASSERT_GT(Peak(a), 0.1f);
    for (size_t i = 2 * kRamp; i < a.size(); ++i) ASSERT_NEAR(b[i], 0.5f * a[i], 1e-6f) << i;
    EXPECT_EQ(Peak(Left(c, kRamp)), 0.0f);
    full.out.SetVolume(250);
    EXPECT_EQ(full.out.Volume(), 100);
}

// ---- spectrum --------------------------------------------------------------

// Bin k of the FFT is centred on k * rate / 512 Hz.
TEST(SoundOutput, FftReadsAFullScaleSineAsOneInItsBin) {
    Offline o;
    const int bin = 20;
    Handle h = o.Load(Tone(bin * double(kRate) / 512, 1.0));
    o.out.Play(h);
    auto mix = Render(o.out, 0.3);
    float amplitude = Peak(Left(mix, mix.size() / 2 - 2000));
    std::array<float, 256> bins{};
    ASSERT_TRUE(o.out.GetFft512(h, bins));
    EXPECT_NEAR(bins[bin] / amplitude, 1.0f, 0.04f);
    EXPECT_EQ(std::max_element(bins.begin(), bins.end()) - bins.begin(), bin);
    EXPECT_LT(bins[bin + 4], 0.01f * bins[bin]);
}

TEST(SoundOutput, FftOfASixtyHertzToneSitsInTheFirstBins) {
    Offline o;
    Handle h = o.Load(Tone(60, 1.0));
    Handle other = o.Load(Tone(3000, 1.0));
    o.out.Play(h);
    o.out.Play(other);
    Render(o.out, 0.3);
    std::array<float, 256> bins{};
    ASSERT_TRUE(o.out.GetFft512(h, bins));
    float low = bins[0] + bins[1] + bins[2];
    float all = std::accumulate(bins.begin(), bins.end(), 0.0f);
    EXPECT_GT(low, 0.9f * all) << "the other module's 3 kHz does not leak into this one's spectrum";
    EXPECT_GT(low, 0.3f);
    o.out.StopChannel(h);
    Render(o.out, 0.1);
    ASSERT_TRUE(o.out.GetFft512(h, bins));
    EXPECT_EQ(*std::max_element(bins.begin(), bins.end()), 0.0f) << "a stopped module puts silence into the mix";
}

// ---- reverb ----------------------------------------------------------------

// Schroeder's backward integration; the decay from -5 to -25 dB, times 3.
double DecayTime(const std::vector<float>& impulse, int rate) {
    std::vector<double> energy(impulse.size() + 1, 0.0);
    for (size_t i = impulse.size(); i-- > 0;) energy[i] = energy[i + 1] + double(impulse[i]) * impulse[i];
    auto crossing = [&](double db) {
        for (size_t i = 0; i < impulse.size(); ++i)
            if (10.0 * std::log10(energy[i] / energy[0]) <= db) return double(i) / rate;
        return -1.0;
    };
    return 3.0 * (crossing(-25.0) - crossing(-5.0));
}

// The decay time holds across the middle of the spectrum, where the ear
// judges a room's size.
TEST(SoundOutput, ReverbTailDecaysSixtyDecibelsInTheCaveTime) {
    for (double hz : {500.0, 1000.0, 2000.0}) {
        Offline o(sound::output::kDevice3D);
        ASSERT_TRUE(sound::ApplyReverb(o.out, sound::kCaveReverb));
        Handle h = o.Load(Tone(hz, 0.2), kPlain | sound::output::kMusicReverb);
        o.out.Play(h);
        auto mix = Render(o.out, 5.0);
        ASSERT_FALSE(o.out.IsActive(h));
        EXPECT_GT(Rms(Left(mix, size_t(0.35 * kRate), size_t(0.8 * kRate))), 0.01f) << hz << " Hz: the cave rings on";
        EXPECT_NEAR(DecayTime(Left(mix, size_t(0.35 * kRate)), kRate), 2.886, 2.886 * 0.15) << hz << " Hz";
    }
}

TEST(SoundOutput, ReverbHighsRingLongerWithDampingAboveOne) {
    auto decayAt = [](double hz) {
        Offline o(sound::output::kDevice3D);
        sound::ApplyReverb(o.out, sound::kCaveReverb);
        Handle h = o.Load(Tone(hz, 0.2), kPlain | sound::output::kMusicReverb);
        o.out.Play(h);
        return DecayTime(Left(Render(o.out, 6.0), size_t(0.35 * kRate)), kRate);
    };
    EXPECT_GT(decayAt(15000), 1.1 * decayAt(500));
}

TEST(SoundOutput, ModulesWithoutTheReverbBitStayDry) {
    Offline o(sound::output::kDevice3D);
    sound::ApplyReverb(o.out, sound::kCaveReverb);
    Handle h = o.Load(Tone(700, 0.2), kPlain);
    o.out.Play(h);
    auto mix = Render(o.out, 0.5);
    EXPECT_GT(Peak(Left(mix, 0, size_t(0.15 * kRate))), 0.1f);
    EXPECT_EQ(Peak(Left(mix, size_t(0.31 * kRate))), 0.0f);

    Output plain;   // without 3D support there is no reverb to set
    plain.OpenOffline(kRate, 0);
    EXPECT_FALSE(sound::ApplyReverb(plain, sound::kCaveReverb));
}

// ---- clicks ----------------------------------------------------------------

// A click is a jump between neighbouring samples far larger than the
// waveform ever makes. Every transport move below happens at an arbitrary
// phase of a loud 1 kHz tone.
TEST(SoundOutput, TransportMovesDoNotClick) {
    Offline o;
    Handle a = o.Load(Tone(1000, 5.0));
    Handle b = o.Load(Tone(1000, 5.0));
    o.out.Play(a);
    auto steady = Render(o.out, 0.2);
    const float natural = soundtest::LargestStep({steady.begin() + 2 * kRamp, steady.end()}) * 1.15f;
    ASSERT_GT(natural, 0.02f);
    struct Move {
        const char* name;
        std::function<void()> act;
    };
    Move moves[] = {
        {"stop module", [&] { o.out.StopChannel(a); }},
        {"play module", [&] { o.out.Play(a); }},
        {"restart", [&] { o.out.PlayFromStart(a); }},
        {"track change", [&] { o.out.StopChannel(a); o.out.PlayFromStart(b); }},
        {"track change back", [&] { o.out.StopChannel(b); o.out.PlayFromStart(a); }},
        {"seek ahead", [&] { o.out.Seek(a, 3.0); }},
        {"seek back", [&] { o.out.Seek(a, 0.5); }},
        {"pause output", [&] { o.out.Stop(); }},
        {"resume output", [&] { o.out.Start(); }},
        {"volume drop", [&] { o.out.SetVolume(10); }},
        {"volume up", [&] { o.out.SetVolume(100); }},
    };
    const float amplitude = Peak(steady);
    std::vector<float> previous = RenderFrames(o.out, 333);
    for (auto& m : moves) {
        // Act at a crest of the wave (when there is one), where cutting or
        // starting the sound abruptly would jump the most.
        for (int i = 0; i < 50 && std::fabs(previous[previous.size() - 2]) < 0.9f * amplitude; ++i) {
            auto frame = RenderFrames(o.out, 1);
            previous.insert(previous.end(), frame.begin(), frame.end());
        }
        m.act();
        auto next = RenderFrames(o.out, 1000 + 37);
        std::vector<float> joined(previous.end() - 4, previous.end());
        joined.insert(joined.end(), next.begin(), next.end());
        EXPECT_LE(soundtest::LargestStep(joined), natural) << m.name;
        previous = next;
    }
}

}  // namespace
