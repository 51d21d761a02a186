// Writes small FastTracker II (XM) modules from synthesized samples: for
// tests, benchmarks, and for making the disk's own songs without a tracker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xm {

// One cell of a pattern. `note` 1..96 is C-0..B-7 (49 is C-4, 97 releases
// the note, 0 leaves the channel alone); `instrument` 1..n, 0 for none;
// `volume` is the XM volume column (0x10..0x50 sets volume 0..64, 0 none);
// `effect`/`param` an XM effect (0x0F speed/tempo, 0x10 global volume...).
struct ModuleCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct ModulePattern {
    int rows = 64;                    // 1..256
    std::vector<ModuleCell> cells;    // rows * channels, row by row; missing cells are empty
};

// A sample played at its natural rate on note C-4 plays at 8363 Hz.
struct ModuleInstrument {
    std::string name;
    std::vector<int16_t> pcm;
    bool loop = false;                // forward loop over the whole sample
    int volume = 64;                  // 0..64
    int relativeNote = 0;             // semitones
    int finetune = 0;                 // -128..127, 1/128 semitone
    int panning = 128;                // 0 left .. 255 right
};

struct ModuleSong {
    std::string title;                // up to 20 characters are kept
    int channels = 4;                 // 1..32
    int speed = 6;                    // ticks per row
    int tempo = 125;                  // BPM; a row lasts speed * 2.5 / tempo seconds
    std::vector<uint8_t> orders;      // pattern numbers in play order
    std::vector<ModulePattern> patterns;
    std::vector<ModuleInstrument> instruments;
};

std::vector<uint8_t> WriteXm(const ModuleSong& song);

enum class Waveform { Sine, Square };

// `cycles` whole periods over `length` samples (so the sample loops without
// a seam), amplitude 0..1 of full scale.
std::vector<int16_t> SynthesizeWave(Waveform wave, int length, int cycles, float amplitude);

// A tone module: every channel plays the same looped waveform at
// `frequencyHz` from the first row, for `seconds`, then the song ends.
// With `stepSemitones` not 0, the tone rises by that much every
// `stepSeconds`, so that the position in the song can be heard and seen.
struct TestModuleOptions {
    std::string title = "test tone";
    Waveform wave = Waveform::Sine;
    double frequencyHz = 440.0;
    double seconds = 2.0;
    int channels = 1;
    int volume = 64;
    float amplitude = 1.0f;
    int stepSemitones = 0;
    double stepSeconds = 0.25;
};
std::vector<uint8_t> BuildTestModule(const TestModuleOptions& options);

}  // namespace xm
