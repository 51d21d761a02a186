/*
 * Turns a song description into the bytes of an XM module, and can also build such a song around
 * one synthesized tone. BuildTestModule chooses a sample rate and loop length for the wanted
 * pitch, gets the waveform from SynthesizeWave, lays out notes on 10 ms rows and passes the song
 * to WriteXm. WriteXm appends header, patterns and instruments to a single growing buffer, in that
 * order. No offsets are stored, so a reader finds each block from the sizes and counts written
 * before it, and these must match the bytes that follow.
 */
#include "xm/module_builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "archive/bytes.h"

namespace xm {
namespace {

class ByteWriter {
public:
    void U8(uint32_t v) { bytes_.push_back(uint8_t(v)); }
    void U16(uint32_t v) { archive::AppendLe16(bytes_, v); }
    void U32(uint32_t v) { archive::AppendLe32(bytes_, v); }
    // Always emits exactly width bytes: longer text is cut, shorter text is filled with pad, and
    // no terminator is added when the text fills the field.
    void Text(const std::string& s, size_t width, char pad = '\0') {
        for (size_t i = 0; i < width; ++i) U8(uint8_t(i < s.size() ? s[i] : pad));
    }
    void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void Append(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Eight 16-bit fields and the 4-byte size itself make 20 bytes, and the 256-byte order table
// brings them to 276.
constexpr uint32_t kHeaderSize = 276;        // counted from the header-size field
constexpr uint32_t kInstrumentHeaderSize = 263;
constexpr uint32_t kSampleHeaderSize = 40;
constexpr int kC4 = 49;
constexpr double kC4Rate = 8363.0;

void WriteHeader(ByteWriter& w, const ModuleSong& song) {
    w.Text("Extended Module: ", 17);
    w.Text(song.title, 20);
    w.U8(0x1A);
    w.Text("nimbra module writer", 20);
    w.U16(0x0104);
    w.U32(kHeaderSize);
    w.U16(uint32_t(song.orders.size()));
    w.U16(0);                                  // restart position
    w.U16(uint32_t(song.channels));
    w.U16(uint32_t(song.patterns.size()));
    w.U16(uint32_t(song.instruments.size()));
    w.U16(1);                                  // linear frequency table
    w.U16(uint32_t(song.speed));
    w.U16(uint32_t(song.tempo));
    for (size_t i = 0; i < 256; ++i) w.U8(i < song.orders.size() ? song.orders[i] : 0);
}

// Packed pattern data: an empty cell is one byte, any other cell five.
std::vector<uint8_t> PackPattern(const ModulePattern& p, int channels) {
    ByteWriter w;
    for (int row = 0; row < p.rows; ++row)
        for (int c = 0; c < channels; ++c) {
            // Must match the row-by-row layout that BuildTestModule fills: with 4 channels, row 2
            // channel 1 is cell 9.
            size_t i = size_t(row) * size_t(channels) + size_t(c);
            ModuleCell cell = i < p.cells.size() ? p.cells[i] : ModuleCell{};
            if (cell.note == 0 && cell.instrument == 0 && cell.volume == 0 && cell.effect == 0 && cell.param == 0) {
                w.U8(0x80);
                continue;
            }
            // Bit 7 marks a packed cell and the low five bits say which fields follow. All five
            // are set, so the fields below must all be written, in this order.
            w.U8(0x80 | 0x1F);
            w.U8(cell.note);
            w.U8(cell.instrument);
            w.U8(cell.volume);
            w.U8(cell.effect);
            w.U8(cell.param);
        }
    // bytes() returns a reference, so without the move the whole buffer would be copied.
    return std::move(w.bytes());
}

void WritePattern(ByteWriter& w, const ModulePattern& p, int channels) {
    std::vector<uint8_t> data = PackPattern(p, channels);
    w.U32(9);
    w.U8(0);
    w.U16(uint32_t(p.rows));
    // At 256 rows and 32 channels, with 6 bytes for each filled cell, the data takes 49152 bytes,
    // which still fits this 16-bit field.
    w.U16(uint32_t(data.size()));
    w.Append(data);
}

void WriteInstrument(ByteWriter& w, const ModuleInstrument& ins) {
    w.U32(kInstrumentHeaderSize);
    w.Text(ins.name, 22);
    w.U8(0);
    w.U16(1);                                  // one sample
    w.U32(kSampleHeaderSize);
    w.Zeros(96);                               // every note plays sample 0
    w.Zeros(48 + 48);                          // envelopes (off)
    w.Zeros(2 + 6 + 2 + 4);                    // envelope counts, loop points, types, vibrato
    w.U16(0);                                  // fadeout
    // The fields up to here take 241 bytes, so the padding follows any change to the header size
    // constant.
    w.Zeros(kInstrumentHeaderSize - 241);      // reserved
    // The sample header counts length and loop length in bytes, not in 16-bit points.
    uint32_t bytes = uint32_t(ins.pcm.size() * 2);
    w.U32(bytes);
    w.U32(0);
    w.U32(ins.loop ? bytes : 0);
    w.U8(uint32_t(std::clamp(ins.volume, 0, 64)));
    // A negative value goes out as its two's complement byte, so -1 becomes 0xFF.
    w.U8(uint32_t(int8_t(std::clamp(ins.finetune, -128, 127))));
    w.U8((ins.loop ? 1u : 0u) | 0x10u);        // 16-bit
    w.U8(uint32_t(std::clamp(ins.panning, 0, 255)));
    w.U8(uint32_t(int8_t(std::clamp(ins.relativeNote, -96, 95))));
    w.U8(0);
    w.Text(ins.name, 22);
    int16_t previous = 0;                      // sample data is stored as deltas
    for (int16_t s : ins.pcm) {
        // The difference may wrap around 16 bits without loss: from -32767 to 32767 it is 65534,
        // stored as -2, and a reader adding -2 with 16-bit wraparound gets 32767 again.
        w.U16(uint16_t(int16_t(s - previous)));
        previous = s;
    }
}

}  // namespace

std::vector<uint8_t> WriteXm(const ModuleSong& song) {
    ByteWriter w;
    WriteHeader(w, song);
    for (const auto& p : song.patterns) WritePattern(w, p, song.channels);
    for (const auto& ins : song.instruments) WriteInstrument(w, ins);
    return std::move(w.bytes());
}

std::vector<int16_t> SynthesizeWave(Waveform wave, int length, int cycles, float amplitude) {
    std::vector<int16_t> pcm(size_t(std::max(length, 1)));
    const double full = 32767.0 * std::clamp(double(amplitude), 0.0, 1.0);
    for (size_t n = 0; n < pcm.size(); ++n) {
        // Dividing by the size, not size minus one, leaves out the end point, which would repeat
        // sample 0 at the loop seam.
        double phase = 2.0 * std::numbers::pi * double(cycles) * double(n) / double(pcm.size());
        double v = wave == Waveform::Sine ? std::sin(phase) : (std::sin(phase) >= 0.0 ? 1.0 : -1.0);
        pcm[n] = int16_t(std::lround(v * full));
    }
    return pcm;
}

std::vector<uint8_t> BuildTestModule(const TestModuleOptions& o) {
    ModuleSong song;
    song.title = o.title;
    song.channels = std::clamp(o.channels, 1, 32);
    // One row every 10 ms: speed 1 at 250 BPM.
    song.speed = 1;
    song.tempo = 250;
    constexpr double kRowSeconds = 0.01;
    constexpr int kRowsPerPattern = 250;

    // The sample plays at 8363 Hz on C-4, shifted up by whole octaves until
    // it holds at least four points per period; put enough whole periods
    // into it that the loop is a few thousand samples long and the pitch is
    // exact to a fraction of a hertz.
    int octaves = 0;
    while (octaves < 4 && kC4Rate * double(1 << octaves) < 4.0 * o.frequencyHz) ++octaves;
    const double rate = kC4Rate * double(1 << octaves);
    int cycles = std::max(1, int(std::lround(o.frequencyHz * 4000.0 / rate)));
    // For 440 Hz, 210 periods at 8363 Hz need 3991.4 points; rounding to 3991 gives about 440.05
    // Hz.
    int length = int(std::lround(rate * cycles / o.frequencyHz));
    ModuleInstrument ins;
    // Raises playback of C-4 to the rate chosen above, so the note written in the pattern stays
    // the same for any frequency.
    ins.relativeNote = 12 * octaves;
    ins.name = o.wave == Waveform::Sine ? "sine" : "square";
    ins.pcm = SynthesizeWave(o.wave, length, cycles, o.amplitude);
    ins.loop = true;
    ins.volume = std::clamp(o.volume, 0, 64);
    song.instruments.push_back(ins);

    int totalRows = std::max(1, int(std::lround(o.seconds / kRowSeconds)));
    int stepRows = std::max(1, int(std::lround(o.stepSeconds / kRowSeconds)));
    for (int first = 0; first < totalRows; first += kRowsPerPattern) {
        ModulePattern p;
        p.rows = std::min(kRowsPerPattern, totalRows - first);
        p.cells.resize(size_t(p.rows) * size_t(song.channels));
        for (int r = 0; r < p.rows; ++r) {
            int row = first + r;
            // Rows count through the whole song, so a pattern boundary doesn't restart the tone.
            // Without steps only row 0 has a note, and the looped sample sustains it.
            bool newNote = row == 0 || (o.stepSemitones != 0 && row % stepRows == 0);
            if (!newNote) continue;
            // With steps of 2 semitones every 25 rows, row 50 gets 49 + 2 * 2 = 53.
            int note = kC4 + o.stepSemitones * (row / stepRows);
            for (int c = 0; c < song.channels; ++c)
                p.cells[size_t(r) * size_t(song.channels) + size_t(c)] = {uint8_t(std::clamp(note, 1, 96)), 1, 0, 0, 0};
        }
        // Taken before the push below, the size is the index this pattern is about to get.
        song.orders.push_back(uint8_t(song.patterns.size()));
        song.patterns.push_back(std::move(p));
    }
    return WriteXm(song);
}

}  // namespace xm
