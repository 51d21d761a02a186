/*
 * Builds twelve songs in memory and encodes each as an XM module. A row of the style table fixes a
 * song's key, mode, tempo, chords, timbres, drums, length and seed; Compose turns it into two
 * melody phrases, then instruments, then section patterns, and finally an order list stretched to
 * the wanted length. The phrases must be finished before a section is written, because the section
 * writers only read them. Randomness comes from generators seeded by the style alone, so a song
 * repeats exactly from run to run, and an added or reordered draw changes the notes that follow
 * it.
 */
#include "demo_songs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "demo_random.h"
#include "resources/assets.h"
#include "xm/module_builder.h"

namespace demo {
namespace {

using xm::ModuleCell;
using xm::ModuleInstrument;
using xm::ModulePattern;
using xm::ModuleSong;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Channels of every song.
enum Channel { kBass = 0, kPad1, kPad2, kPad3, kLead, kDrum, kHat, kArp, kSub, kChannels };
// Instruments, numbered as the patterns refer to them.
enum Instrument : uint8_t {
    // The values are positions counted from 1 in the list that Instruments() returns, so the two
    // must keep the same order. In a pattern cell 0 means no instrument.
    kBassSound = 1, kPadSound, kLeadSound, kKickSound, kSnareSound, kHatSound, kPluckSound, kSubSound
};

constexpr int kRowsPerBar = 16;
constexpr int kBars = 4;
// A pattern is 64 rows and holds one pass of the four-chord progression, one chord a bar.
constexpr int kPatternRows = kRowsPerBar * kBars;
// XM notes run from 1 to 96; 97 is the key-off that releases a playing voice.
constexpr uint8_t kNoteOff = 97;
// Counting from note 1 as C-0, C-4 is 1 + 4 * 12 = 49.
constexpr int kC4 = 49;
// Every sample carries relative note +12, so C-4 plays it at twice the
// 8363 Hz base rate: enough points per period for bright timbres.
constexpr double kSampleRate = 16726.0;
// Only Pluck() uses this exact pitch. The looped tones get 25 * 16726 / 1598 = 261.67 Hz instead,
// well under a cent away, because their periods must fit the loop.
constexpr double kC4Hz = 261.6256;

enum class Mode { Major, Minor, Dorian, Mixolydian };
enum class Drums { Soft, Straight, Broken, Halftime };

// Returns references to static tables, which Harmony relies on when it keeps the reference for its
// whole life.
const std::array<int, 7>& Intervals(Mode m) {
    static constexpr std::array<int, 7> kMajor = {0, 2, 4, 5, 7, 9, 11};
    static constexpr std::array<int, 7> kMinor = {0, 2, 3, 5, 7, 8, 10};
    static constexpr std::array<int, 7> kDorian = {0, 2, 3, 5, 7, 9, 10};
    static constexpr std::array<int, 7> kMixolydian = {0, 2, 4, 5, 7, 9, 10};
    switch (m) {
    case Mode::Major: return kMajor;
    case Mode::Minor: return kMinor;
    case Mode::Dorian: return kDorian;
    default: return kMixolydian;
    }
}

// Harmonic amplitudes (fundamental first) of the few timbres the songs mix.
const std::vector<std::vector<float>>& Timbres() {
    // Style's bass, pad, lead and pluck fields are indices into this list, so inserting an entry
    // in the middle changes the sound of existing songs. Only the ratios within a row matter,
    // since ToPcm() normalises the sum.
    static const std::vector<std::vector<float>> kTimbres = {
        {1, 0.3f, 0.1f, 0.05f},                                     // 0 round
        {1, 0.5f, 0.33f, 0.25f, 0.2f, 0.16f, 0.14f, 0.12f, 0.1f},   // 1 saw
        {1, 0, 0.33f, 0, 0.2f, 0, 0.14f, 0, 0.1f, 0, 0.07f},        // 2 square
        {1, 0.6f, 0, 0.35f, 0, 0.2f, 0, 0.12f},                      // 3 organ
        {1, 0, 0.45f, 0, 0.25f, 0, 0.1f},                            // 4 hollow
        {1, 0.7f, 0.5f, 0.35f, 0.25f, 0.18f, 0.12f, 0.08f, 0.05f},   // 5 bright
        {1},                                                         // 6 sine
        {1, 0.2f, 0.6f, 0.1f, 0.4f, 0.05f, 0.25f},                   // 7 reed
    };
    return kTimbres;
}

struct Style {
    const char* member;
    const char* title;
    // Expected in 0 to 11; the octave choices in Harmony are made for that range.
    int root;                      // key, semitones above C
    Mode mode;
    int tempo;                     // beats per minute (four rows a beat)
    // Degrees count from 0, so {0, 5, 2, 6} in a minor key gives the chords i, VI, III and VII.
    std::array<int, 4> progression;   // scale degree of each bar's chord
    int bass, pad, lead, pluck;    // timbres
    Drums drums;
    int seconds;                   // wanted length
    // Drives the melody, the snare and hat noise, and the choice of bass line.
    uint32_t seed;
};

// The bank, in load order.
constexpr std::array<Style, 12> kStyles = {{
    {resources::kTracks[0].member, "Lantern Rain", 9, Mode::Minor, 92, {0, 5, 2, 6}, 0, 1, 4, 5, Drums::Soft, 95, 11},
    {resources::kTracks[1].member, "Tick...tock...", 2, Mode::Dorian, 118, {0, 3, 0, 6}, 2, 3, 2, 6, Drums::Broken, 75, 23},
    {resources::kTracks[2].member, "Open Horizon", 7, Mode::Major, 126, {0, 4, 5, 3}, 1, 1, 5, 0, Drums::Straight, 80, 37},
    {resources::kTracks[3].member, "Drifted Far", 4, Mode::Minor, 80, {0, 3, 5, 4}, 6, 4, 7, 5, Drums::Halftime, 110, 41},
    {resources::kTracks[4].member, "Across the Dunes", 1, Mode::Minor, 104, {0, 5, 6, 0}, 0, 7, 7, 3, Drums::Broken, 90, 53},
    {resources::kTracks[5].member, "Night Harbour", 5, Mode::Major, 88, {0, 5, 1, 4}, 6, 3, 0, 4, Drums::Soft, 100, 67},
    {resources::kTracks[6].member, "Waiting for Thaw", 11, Mode::Dorian, 76, {0, 2, 6, 3}, 0, 4, 4, 6, Drums::Halftime, 115, 71},
    {resources::kTracks[7].member, "Pulsar", 0, Mode::Minor, 138, {0, 0, 5, 6}, 2, 1, 1, 2, Drums::Straight, 70, 83},
    {resources::kTracks[8].member, "Seedling", 2, Mode::Major, 112, {0, 3, 5, 4}, 1, 3, 6, 5, Drums::Straight, 85, 97},
    {resources::kTracks[9].member, "Moonlit", 3, Mode::Major, 84, {0, 2, 5, 3}, 6, 4, 3, 6, Drums::Soft, 105, 101},
    {resources::kTracks[10].member, "Cantara", 7, Mode::Mixolydian, 100, {0, 6, 5, 4}, 0, 7, 5, 0, Drums::Broken, 90, 113},
    {resources::kTracks[11].member, "Withered Bloom", 5, Mode::Minor, 96, {0, 3, 6, 2}, 2, 1, 7, 4, Drums::Halftime, 100, 127},
}};

// --- Samples ---

std::vector<int16_t> ToPcm(const std::vector<double>& v, double peak) {
    // The tiny starting value keeps an all-zero input from dividing by zero; it comes out as
    // silence.
    double most = 1e-9;
    for (double s : v) most = std::max(most, std::fabs(s));
    std::vector<int16_t> pcm(v.size());
    // After division by the largest magnitude the values lie within -1 to 1, so peak must not
    // exceed 1 or the cast overflows. A peak of 0.99 tops out at 32439.
    for (size_t i = 0; i < v.size(); ++i) pcm[i] = int16_t(std::lround(v[i] / most * peak * 32767.0));
    return pcm;
}

// A seamless loop: `cycles` whole periods of each detuned voice over
// `length` samples. 25 periods in 1598 samples sound C-4 at 16726 Hz.
std::vector<int16_t> LoopedTone(const std::vector<float>& harmonics, std::initializer_list<int> voiceCycles,
                                int length, double peak = 0.8) {
    std::vector<double> v(size_t(length), 0.0);
    int voice = 0;
    for (int cycles : voiceCycles) {
        for (size_t k = 0; k < harmonics.size(); ++k) {
            const double periods = double(cycles) * double(k + 1);
            // Harmonics at or above half the loop's length in periods would alias. With 25 cycles
            // in 1598 samples the limit is 799, so harmonic 31 (775 periods) is the last one that
            // could be kept.
            if (harmonics[k] == 0 || periods >= length / 2.0) continue;
            // Gives each harmonic and voice its own starting phase. The loop still joins without a
            // step, because every component completes a whole number of periods.
            const double phase = 0.7 * double(k) + 1.9 * voice;
            for (int n = 0; n < length; ++n) v[size_t(n)] += harmonics[k] * std::sin(kTwoPi * periods * n / length + phase);
        }
        ++voice;
    }
    return ToPcm(v, peak);
}

// A plucked tone at C-4 that dies away; higher harmonics die first.
std::vector<int16_t> Pluck(const std::vector<float>& harmonics, double seconds) {
    std::vector<double> v(size_t(seconds * kSampleRate));
    for (size_t n = 0; n < v.size(); ++n) {
        const double t = double(n) / kSampleRate;
        // Nothing here drops harmonics above half the sample rate (8363 Hz), so timbres must stay
        // short enough: the longest has 11 entries and reaches about 2878 Hz.
        double s = 0;
        for (size_t k = 0; k < harmonics.size(); ++k)
            s += harmonics[k] * std::sin(kTwoPi * kC4Hz * double(k + 1) * t) * std::exp(-t * (2.5 + 1.8 * double(k)));
        // A 3 ms fade-in, about 50 samples, softens the attack.
        v[n] = s * std::min(1.0, t / 0.003);
    }
    return ToPcm(v, 0.8);
}

std::vector<int16_t> Kick() {
    std::vector<double> v(size_t(0.35 * kSampleRate));
    double phase = 0;
    for (size_t n = 0; n < v.size(); ++n) {
        const double t = double(n) / kSampleRate;
        // The pitch falls from 155 Hz towards 45 Hz, about 50 Hz after a tenth of a second. The
        // phase is summed sample by sample because the frequency changes; multiplying the current
        // frequency by t would give a different sweep.
        phase += kTwoPi * (45.0 + 110.0 * std::exp(-t * 30.0)) / kSampleRate;
        v[n] = std::sin(phase) * std::exp(-t * 8.0) * std::min(1.0, t / 0.001);
    }
    return ToPcm(v, 0.99);
}

std::vector<int16_t> Snare(uint32_t seed) {
    Random r(seed);
    std::vector<double> v(size_t(0.25 * kSampleRate));
    for (size_t n = 0; n < v.size(); ++n) {
        const double t = double(n) / kSampleRate;
        const double noise = r.Range(-1, 1) * std::exp(-t * 16.0);
        // The 190 Hz body fades faster than the noise, so the hit starts with a pitch and ends as
        // a hiss.
        const double body = std::sin(kTwoPi * 190.0 * t) * std::exp(-t * 25.0);
        v[n] = (0.7 * noise + 0.6 * body) * std::min(1.0, t / 0.001);
    }
    return ToPcm(v, 0.8);
}

std::vector<int16_t> Hat(uint32_t seed) {
    Random r(seed);
    std::vector<double> v(size_t(0.08 * kSampleRate));
    double last = 0;
    for (size_t n = 0; n < v.size(); ++n) {
        const double t = double(n) / kSampleRate;
        const double white = r.Range(-1, 1);
        v[n] = (white - last) * std::exp(-t * 55.0);   // a difference: only the highs
        last = white;
    }
    return ToPcm(v, 0.7);
}

// Shares its name with the enum above, which C++ allows: from here on the plain name means this
// function. Volume runs from 0 to 64 and panning from 0 (left) to 255 (right), with 128 in the
// centre.
ModuleInstrument Instrument(const char* name, std::vector<int16_t> pcm, bool loop, int volume, int panning) {
    ModuleInstrument ins;
    ins.name = name;
    ins.pcm = std::move(pcm);
    ins.loop = loop;
    ins.volume = volume;
    ins.relativeNote = 12;
    ins.panning = panning;
    return ins;
}

std::vector<ModuleInstrument> Instruments(const Style& s) {
    const auto& t = Timbres();
    // The order follows the instrument enum. The pad's loop is four times as long as the others,
    // so 100 cycles give the same pitch as 25 in 1598 samples, while 99 and 101 lie only 1% to
    // either side and make a slow chorus. Snare and hat get different seeds so that their noise
    // differs.
    return {
        // The bass leads the mix: the player's band and slides follow it.
        Instrument("bass", LoopedTone(t[size_t(s.bass)], {25}, 1598, 0.99), true, 64, 128),
        Instrument("pad", LoopedTone(t[size_t(s.pad)], {100, 101, 99}, 6392), true, 64, 128),
        Instrument("lead", LoopedTone(t[size_t(s.lead)], {25}, 1598), true, 38, 150),
        Instrument("kick", Kick(), false, 64, 128),
        Instrument("snare", Snare(s.seed * 7 + 1), false, 36, 118),
        Instrument("hat", Hat(s.seed * 7 + 2), false, 26, 170),
        Instrument("pluck", Pluck(t[size_t(s.pluck)], 1.2), false, 34, 92),
        Instrument("sub", LoopedTone({1}, {25}, 1598, 0.99), true, 64, 128),
    };
}

// --- Harmony and melody ---

// Note 1 is C-0, so a note's pitch class counts from 1.
int PitchClass(int note) { return (note - 1) % 12; }
// Its pitch class is (44 - 1) % 12 = 7, a G.
constexpr int kPadLowest = 44;   // G-3

// Translates scale degrees, counted from 0 and free to run past an octave, into semitones and note
// numbers for one key. The pads, bass, lead and arpeggio all take their pitches from it, which
// keeps them in the same scale.
class Harmony {
public:
    explicit Harmony(const Style& s) : root_(s.root), scale_(Intervals(s.mode)) {}
    // Semitones above the key's root of a scale degree (any octave).
    int Semitone(int degree) const {
        // Division rounded down, also for negative degrees, so the index below stays in 0 to 6.
        // Degree 9 in major is octave 1, index 2: 12 + 4 = 16 semitones. Degree -1 is octave -1,
        // index 6.
        const int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
        return 12 * octave + scale_[size_t(degree - 7 * octave)];
    }
    int root() const { return root_; }
    // Lowest bass note of the key: octave 2 for low keys, octave 1 above.
    int BassBase() const { return root_ <= 6 ? 25 + root_ : 13 + root_; }
    // Keys above F start an octave lower, which keeps the base between notes 43 and 54 whatever
    // the key.
    int LeadBase() const { return root_ <= 5 ? kC4 + root_ : kC4 - 12 + root_; }
    int BassNote(int chordDegree) const {
        const int rel = Semitone(chordDegree) % 12;
        // A chord root more than a fifth up is taken from the octave below, so the bass stays
        // within 4 semitones under its base and 7 over it. In A minor the base is 22 and degree 5
        // is 8 semitones up, so it becomes 22 - 4 = 18, F-1.
        return BassBase() + (rel > 7 ? rel - 12 : rel);
    }
    // The chord's three tones as notes between G-3 and F#-4 (close voicing,
    // so the voices move little from chord to chord).
    std::array<int, 3> PadNotes(int chordDegree) const {
        std::array<int, 3> notes{};
        for (int i = 0; i < 3; ++i) {
            const int pc = (root_ + Semitone(chordDegree + 2 * i)) % 12;
            // Moves the pitch class to its one place in the twelve notes from 44 up; the added 12
            // keeps the remainder from going negative. For the first chord of A minor, classes 9,
            // 0 and 4 become notes 46, 49 and 53.
            notes[size_t(i)] = kPadLowest + (pc - PitchClass(kPadLowest) + 12) % 12;
        }
        // Sorted so that each pad channel keeps the low, middle or high voice from one chord to
        // the next.
        std::sort(notes.begin(), notes.end());
        return notes;
    }

private:
    int root_;
    const std::array<int, 7>& scale_;
};

struct MelodyNote {
    int row;      // within the phrase
    int length;   // rows
    int degree;   // scale degree above the lead's base note
};

// Rhythms of one bar: (start row, length) pairs.
using BarRhythm = std::vector<std::pair<int, int>>;
const std::vector<BarRhythm>& Rhythms() {
    // Entries must be in row order, must not overlap and must end within 16 rows, since
    // WriteLead() compares each note's end with the next one's start. The list's size takes part
    // in the random choice, so adding a rhythm changes existing tunes.
    static const std::vector<BarRhythm> kRhythms = {
        {{0, 4}, {4, 4}, {8, 6}, {14, 2}}, {{0, 6}, {6, 2}, {8, 4}, {12, 4}}, {{0, 2}, {2, 2}, {4, 4}, {8, 8}},
        {{0, 8}, {8, 4}, {12, 2}, {14, 2}}, {{0, 3}, {3, 3}, {6, 2}, {8, 8}}, {{0, 12}, {12, 4}},
        {{2, 2}, {4, 2}, {6, 6}, {12, 4}},
    };
    return kRhythms;
}

// From the third above the lead's base to the fifth in the next octave. ComposeBars() keeps every
// degree within these bounds.
constexpr int kLowestDegree = 2, kHighestDegree = 11;

// Picks the chord tone closest to the previous degree; on a tie the lower one wins, because it is
// met first. With avoidSame, staying put costs 3, so a chord tone two degrees away is preferred:
// from 7 over chord 0 the result is 9 instead of 7.
int NearestChordTone(int from, int chordDegree, bool avoidSame) {
    int best = from, bestDistance = 100;
    for (int d = kLowestDegree; d <= kHighestDegree; ++d) {
        // Position above the chord's root within an octave; 0, 2 and 4 are its root, third and
        // fifth. The second remainder handles a negative difference: d = 2 over chord 6 gives 3.
        const int rel = ((d - chordDegree) % 7 + 7) % 7;
        if (rel != 0 && rel != 2 && rel != 4) continue;
        const int distance = std::abs(d - from) + (avoidSame && d == from ? 3 : 0);
        if (distance < bestDistance) best = d, bestDistance = distance;
    }
    return best;
}

// Bars [firstBar, kBars) of a phrase over the progression: chord tones on
// the strong beats, steps in between; with `cadence` it comes to rest on
// the key's root.
void ComposeBars(Random& r, const std::array<int, 4>& progression, int firstBar, bool cadence,
                 std::vector<MelodyNote>& notes) {
    // A new phrase starts as if from the key's root an octave up; a phrase already begun carries
    // on from its last note.
    int previous = notes.empty() ? 7 : notes.back().degree;
    for (int bar = firstBar; bar < kBars; ++bar) {
        const bool last = cadence && bar == kBars - 1;
        // The closing bar has a fixed rhythm of a short note and a long one ending at row 14, and
        // draws no random number for it.
        const BarRhythm rhythm = last ? BarRhythm{{0, 4}, {4, 10}} : Rhythms()[r.Next() % Rhythms().size()];
        for (size_t i = 0; i < rhythm.size(); ++i) {
            auto [start, length] = rhythm[i];
            int degree;
            if (last && i + 1 == rhythm.size()) {
                degree = previous >= 5 ? 7 : 0;
                if (degree < kLowestDegree) degree = 7;
            } else if (start == 0 || start == 8) {
                // Half the time, on average, repeating the previous degree is discouraged.
                degree = NearestChordTone(previous, progression[size_t(bar)], r.Unit() < 0.5f);
            } else {
                // Single steps appear twice in each direction, so they are twice as likely as
                // skips of two.
                static constexpr int kSteps[] = {-2, -1, -1, 1, 1, 2};
                int step = kSteps[r.Next() % 6];
                // Turning the step round is enough to stay in range, since the range is far wider
                // than the largest step: from 11, a step of +1 leads to 10.
                if (previous + step < kLowestDegree || previous + step > kHighestDegree) step = -step;
                degree = previous + step;
            }
            notes.push_back({bar * kRowsPerBar + start, length, degree});
            previous = degree;
        }
    }
}

// --- Patterns ---

class PatternWriter {
public:
    explicit PatternWriter(int rows = kPatternRows) {
        pattern_.rows = rows;
        pattern_.cells.resize(size_t(rows) * kChannels);
    }
    // Cells lie row by row. There is no range check here; the writing methods below check the row
    // before they call it.
    ModuleCell& At(int row, int channel) { return pattern_.cells[size_t(row) * kChannels + size_t(channel)]; }
    // Rows outside the pattern are dropped silently, which lets an echo run past the end. Clamping
    // the pitch keeps it from becoming the key-off value. In the volume column 0x10 to 0x50 set
    // volumes 0 to 64, so 44 is stored as 0x3C; a negative volume leaves the column as it was.
    void Note(int row, int channel, int note, uint8_t instrument, int volume = -1) {
        if (row < 0 || row >= pattern_.rows) return;
        ModuleCell& c = At(row, channel);
        c.note = uint8_t(std::clamp(note, 1, 96));
        c.instrument = instrument;
        if (volume >= 0) c.volume = uint8_t(0x10 + std::clamp(volume, 0, 64));
    }
    void Off(int row, int channel) {
        if (row >= 0 && row < pattern_.rows) At(row, channel).note = kNoteOff;
    }
    // Fills only an empty volume column, so a slide does not replace the volume a note has set.
    void VolumeColumn(int row, int channel, uint8_t v) {
        if (row >= 0 && row < pattern_.rows && At(row, channel).volume == 0) At(row, channel).volume = v;
    }
    void Effect(int row, int channel, uint8_t effect, uint8_t param) {
        if (row < 0 || row >= pattern_.rows) return;
        At(row, channel).effect = effect;
        At(row, channel).param = param;
    }
    // Moves the pattern out, so the writer must not be used afterwards.
    ModulePattern Take() { return std::move(pattern_); }

private:
    ModulePattern pattern_;
};

enum class Section { Intro, Groove, MelodyA, MelodyB, Break, Outro };

// Everything the section writers share. It holds the style by reference, so the style must outlive
// it.
struct SongParts {
    const Style& style;
    Harmony harmony;
    std::vector<MelodyNote> phraseA, phraseB;
};

// Chords swell in on each bar and sink a little before the next.
void WritePads(PatternWriter& w, const SongParts& s, Section section) {
    for (int bar = 0; bar < kBars; ++bar) {
        // The outro's last bar goes to the key's own chord whatever the progression says, so the
        // song ends at home. The bass and arpeggio do the same.
        const int degree = section == Section::Outro && bar == kBars - 1 ? 0 : s.style.progression[size_t(bar)];
        const auto notes = s.harmony.PadNotes(degree);
        const int row = bar * kRowsPerBar;
        for (int v = 0; v < 3; ++v) {
            const int channel = kPad1 + v;
            // Slides act on every tick but a row's first, so at speed 6 on five ticks: three rows
            // lift the volume from 10 to 40, and the last three of the bar lower it to 25.
            w.Note(row, channel, notes[size_t(v)], kPadSound, 10);
            for (int k = 1; k <= 3; ++k) w.VolumeColumn(row + k, channel, 0x72);      // slide up 2 a tick
            if (!(section == Section::Outro && bar == kBars - 1))
                for (int k = 13; k <= 15; ++k) w.VolumeColumn(row + k, channel, 0x61);   // slide down 1 a tick
        }
    }
}

void WriteBass(PatternWriter& w, const SongParts& s, Section section) {
    // Per bar: (row, 0 root / 1 fifth / 2 octave) of the driving line.
    static const std::vector<std::vector<std::pair<int, int>>> kLines = {
        {{0, 0}, {6, 0}, {8, 1}, {14, 2}}, {{0, 0}, {4, 0}, {8, 0}, {12, 1}}, {{0, 0}, {10, 0}, {12, 1}},
        {{0, 0}, {3, 0}, {8, 0}, {11, 2}, {14, 1}},
    };
    const bool held = section == Section::Intro || section == Section::Break || section == Section::Outro;
    // One line for the whole song; seed 11 takes index 3, the fourth.
    const auto& line = kLines[s.style.seed % kLines.size()];
    for (int bar = 0; bar < kBars; ++bar) {
        const int degree = section == Section::Outro && bar == kBars - 1 ? 0 : s.style.progression[size_t(bar)];
        const int root = s.harmony.BassNote(degree);
        const int row = bar * kRowsPerBar;
        // A pure sine doubles every bass note, so that the lowest spectrum
        // bins carry most of the song's energy.
        if (held) {
            w.Note(row, kBass, root, kBassSound, 56);
            w.Note(row, kSub, root, kSubSound, 56);
            continue;
        }
        for (auto [at, kind] : line) {
            const int note = root + (kind == 1 ? 7 : kind == 2 ? 12 : 0);
            w.Note(row + at, kBass, note, kBassSound, kind == 0 ? 60 : 48);
            w.Note(row + at, kSub, note, kSubSound, kind == 0 ? 60 : 48);
        }
    }
}

void WriteDrums(PatternWriter& w, Drums style, Section section) {
    if (section == Section::Intro || section == Section::Outro) {
        // The intro has only quiet hats in its last two bars, and the outro has no drums at all.
        for (int bar = 2; bar < kBars && section == Section::Intro; ++bar)
            for (int at : {4, 12}) w.Note(bar * kRowsPerBar + at, kHat, kC4, kHatSound, 20);
        return;
    }
    for (int bar = 0; bar < kBars; ++bar) {
        const int row = bar * kRowsPerBar;
        for (int at = 0; at < kRowsPerBar; at += 2) {
            if (style == Drums::Soft && at % 8 != 4) continue;
            // Outside the soft style the hats between the beats (rows 2, 6, 10, 14) are louder
            // than those on them.
            const int volume = style == Drums::Soft ? 24 : at % 4 == 2 ? 28 : 18;
            w.Note(row + at, kHat, kC4, kHatSound, volume);
        }
        if (section == Section::Break) continue;
        // Kick and snare share a channel, so their rows must differ: a snare on a kick's row would
        // replace it.
        std::vector<int> kicks, snares;
        switch (style) {
        case Drums::Soft: kicks = {0, 8}; break;
        case Drums::Straight: kicks = {0, 8}, snares = {4, 12}; break;
        case Drums::Broken: kicks = {0, 6, 10}, snares = {4, 12}; break;
        case Drums::Halftime: kicks = {0, 10}, snares = {8}; break;
        }
        for (int at : kicks) w.Note(row + at, kDrum, kC4, kKickSound, 64);
        for (int at : snares) w.Note(row + at, kDrum, kC4, kSnareSound, 48);
        // A soft pickup snare leads into the next pattern.
        if (style != Drums::Soft && bar == kBars - 1) w.Note(row + 14, kDrum, kC4, kSnareSound, 30);
    }
}

// The tune on `channel`, `delay` rows late (an echo when not 0); notes
// that do not run into the next one are released.
void WriteLead(PatternWriter& w, const SongParts& s, const std::vector<MelodyNote>& phrase, int channel = kLead,
               int delay = 0, int volume = 44) {
    const int base = s.harmony.LeadBase();
    for (size_t i = 0; i < phrase.size(); ++i) {
        const MelodyNote& n = phrase[i];
        const int row = n.row + delay;
        w.Note(row, channel, base + s.harmony.Semitone(n.degree), kLeadSound, volume);
        // Long notes sing: vibrato from their third row.
        for (int k = 2; k < n.length && n.length >= 4; ++k) w.Effect(row + k, channel, 0x04, 0x43);
        const int end = row + n.length;
        // A note is released only when a gap follows or the phrase ends; otherwise the next note
        // takes over the channel. A bar rhythm that starts at row 2 leaves such a gap after the
        // bar before. An end at row 64 or later is moved to 63, the last row there is.
        if (i + 1 == phrase.size() || phrase[i + 1].row + delay > end) w.Off(std::min(end, kPatternRows - 1), channel);
    }
}

// Broken chords on the pluck: every two rows when `dense`, else three
// strokes a bar.
void WriteArpeggio(PatternWriter& w, const SongParts& s, Section section, bool dense, int volume) {
    // Degrees above the chord's root: up through the chord to the third in the next octave, then
    // back down. The sparse form uses only the first three.
    static constexpr int kUp[] = {0, 2, 4, 7, 9, 7, 4, 2};
    const int base = s.harmony.LeadBase() - (dense ? 0 : 12);
    for (int bar = 0; bar < kBars; ++bar) {
        const int degree = section == Section::Outro && bar == kBars - 1 ? 0 : s.style.progression[size_t(bar)];
        const int row = bar * kRowsPerBar;
        if (dense) {
            // The first and fifth strokes are accented; the rest get three quarters of the volume,
            // so 22 becomes 16.
            for (int i = 0; i < 8; ++i)
                w.Note(row + 2 * i, kArp, base + s.harmony.Semitone(degree + kUp[i]), kPluckSound, i % 4 == 0 ? volume : volume * 3 / 4);
        } else {
            int i = 0;
            for (int at : {0, 6, 12})
                w.Note(row + at, kArp, base + s.harmony.Semitone(degree + kUp[i++]), kPluckSound, volume);
        }
    }
}

// The last pattern fades the whole song out and lets every voice go.
void WriteEnding(PatternWriter& w) {
    // At speed 6 each of these 16 rows takes 5 off the global volume, so a full 64 reaches zero at
    // row 52, before the voices are released.
    for (int row = 16; row < kPatternRows; row += 3) w.Effect(row, kHat, 0x11, 0x01);   // global volume down
    // These channels play looped samples that would sound on without a key-off. The outro's
    // arpeggio plays only the pluck, which ends by itself.
    for (int c : {kBass, kSub, kPad1, kPad2, kPad3, kLead}) w.Off(kPatternRows - 1, c);
}

ModulePattern WriteSection(const SongParts& s, Section section) {
    PatternWriter w;
    WritePads(w, s, section);
    WriteBass(w, s, section);
    WriteDrums(w, s.style.drums, section);
    // The echo and the arpeggio both use the kArp channel, so a section may have one or the other,
    // not both.
    switch (section) {
    case Section::Intro: WriteArpeggio(w, s, section, false, 30); break;
    case Section::Groove: WriteArpeggio(w, s, section, true, 22); break;
    case Section::MelodyA:
        WriteLead(w, s, s.phraseA);
        WriteLead(w, s, s.phraseA, kArp, 3, 16);   // a soft echo, three rows late
        break;
    case Section::MelodyB:
        WriteLead(w, s, s.phraseB);
        WriteArpeggio(w, s, section, true, 14);
        break;
    case Section::Break: WriteArpeggio(w, s, section, true, 32); break;
    case Section::Outro:
        WriteArpeggio(w, s, section, false, 26);
        WriteEnding(w);
        break;
    }
    return w.Take();
}

// A tick lasts 2.5 / tempo seconds and a row takes speed ticks. At speed 6 four rows make one
// beat: tempo 92 gives 0.163 s a row and 0.652 s a beat.
double RowSeconds(const ModuleSong& song) { return song.speed * 2.5 / song.tempo; }

Song Compose(const Style& style, bool quick) {
    SongParts parts{style, Harmony(style), {}, {}};
    // The multiplication spreads small seeds over the 32-bit range; as the factor is odd, a
    // nonzero seed cannot become 0.
    Random r(style.seed * 2654435761u);
    ComposeBars(r, style.progression, 0, false, parts.phraseA);
    // The answer repeats the first half of the question, then resolves.
    for (const auto& n : parts.phraseA)
        if (n.row < 2 * kRowsPerBar) parts.phraseB.push_back(n);
    ComposeBars(r, style.progression, 2, true, parts.phraseB);

    ModuleSong song;
    song.title = style.title;
    song.channels = kChannels;
    song.speed = 6;
    song.tempo = style.tempo;
    song.instruments = Instruments(style);
    if (quick) {
        // Half a melody pattern: bass, chords, drums and tune in a few seconds.
        ModulePattern p = WriteSection(parts, Section::MelodyA);
        // Cells are stored row by row, so the lower count keeps the first two bars; the vector
        // itself still holds all 64 rows.
        p.rows = kPatternRows / 2;
        song.patterns.push_back(std::move(p));
        song.orders = {0};
    } else {
        // A section's place here is its pattern number in the order list: 0 is the intro, 1 to 4
        // the body and 5 the outro.
        constexpr Section kSections[] = {Section::Intro, Section::Groove, Section::MelodyA,
                                         Section::MelodyB, Section::Break, Section::Outro};
        for (Section section : kSections) song.patterns.push_back(WriteSection(parts, section));
        // Intro, then the body cycle for as long as the song should last, then the outro.
        constexpr uint8_t kBody[] = {1, 2, 3, 4, 2, 3};
        const double patternSeconds = kPatternRows * RowSeconds(song);
        // Intro and outro account for the 2 taken off, and at least two body patterns remain. At
        // tempo 92 a pattern lasts 10.43 s, so 95 s rounds to 9 patterns: 7 in the body and 93.9 s
        // in all.
        const int body = std::max(2, int(std::lround(style.seconds / patternSeconds)) - 2);
        song.orders.push_back(0);
        for (int i = 0; i < body; ++i) song.orders.push_back(kBody[size_t(i) % std::size(kBody)]);
        song.orders.push_back(5);
    }
    double rows = 0;
    for (uint8_t o : song.orders) rows += song.patterns[o].rows;
    return {style.member, style.title, rows * RowSeconds(song), xm::WriteXm(song)};
}

}  // namespace

std::vector<Song> MakeSongs(bool quick) {
    std::vector<Song> songs;
    // Each song has its own generator, so changing one style leaves the other songs as they were.
    for (const Style& style : kStyles) songs.push_back(Compose(style, quick));
    return songs;
}

}  // namespace demo
