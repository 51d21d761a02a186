/*
 * Renders and measures offline sound, builds modules and archives in memory, and handles the
 * files, commands and log lines that the sound tests need. A typical path runs from StoredRar
 * through WriteFile to a name given by TempPath, which InitSound then opens like a real archive.
 * Rendered sound is interleaved stereo, and the measuring functions differ in what they take:
 * LargestStep expects the interleaved mix, while Peak and Rms treat every value alike. Log lines
 * go to one list shared by the whole process, so only one LogCapture can be in use at a time.
 */
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <system_error>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/bytes.h"
#include "archive/file_handle.h"
#include "log/log.h"
#include "xm/module_builder.h"

namespace soundtest {

std::vector<float> RenderFrames(sound::output::Output& out, size_t frames) {
    std::vector<float> mix(2 * frames);
    out.Render(mix);
    return mix;
}

std::vector<float> Render(sound::output::Output& out, double seconds) {
    // Rounds to the nearest frame, because a product such as 0.3 * 44100 may fall just under 13230
    // in floating point and would lose a frame if cut off.
    return RenderFrames(out, size_t(std::lround(seconds * out.MixRate())));
}

std::vector<float> Left(const std::vector<float>& interleaved, size_t first, size_t last) {
    // The default for `last` is SIZE_MAX, so this clamp is what keeps the loop inside the buffer.
    // A `first` at or past the end gives an empty result.
    last = std::min(last, interleaved.size() / 2);
    std::vector<float> left;
    for (size_t i = first; i < last; ++i) left.push_back(interleaved[2 * i]);
    return left;
}

float Peak(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

float Rms(const std::vector<float>& samples) {
    // Avoids dividing by zero: no samples count as silence.
    if (samples.empty()) return 0.0f;
    double sum = 0.0;
    for (float s : samples) sum += double(s) * s;
    return float(std::sqrt(sum / double(samples.size())));
}

float LargestStep(const std::vector<float>& interleaved) {
    float step = 0.0f;
    // Starts at the second frame and moves by two, so a left sample is compared with the left
    // sample before it. Fewer than two frames give 0.
    for (size_t i = 2; i < interleaved.size(); i += 2) step = std::max(step, std::fabs(interleaved[i] - interleaved[i - 2]));
    return step;
}

std::vector<uint8_t> HeldNoteModule(double seconds, float level) {
    xm::ModuleSong song;
    song.title = "held note";
    song.channels = 4;   // the same note on every channel: the library scales one channel well down
    xm::ModuleInstrument flat;
    // The level has to lie within -1 to 1, or the product no longer fits 16 bits.
    flat.pcm.assign(1000, int16_t(std::lround(level * 32767.0f)));
    flat.loop = true;
    song.instruments.push_back(flat);
    xm::ModulePattern pattern;
    // A row lasts speed * 2.5 / tempo = 0.12 s.
    pattern.rows = std::clamp(int(std::lround(seconds / 0.12)), 1, 256);
    pattern.cells.resize(size_t(pattern.rows * song.channels));
    // Fills only the first row, whose cells come first in the list. The later rows stay empty, so
    // no new note interrupts the one being held.
    for (int c = 0; c < song.channels; ++c) pattern.cells[size_t(c)] = {49, 1, 0, 0, 0};
    song.patterns.push_back(pattern);
    song.orders = {0};
    return xm::WriteXm(song);
}

// A file that cannot be opened gives an empty vector and no error.
std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream f(std::string(NB_MODULE_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

namespace {

using archive::AppendLe16;
using archive::AppendLe32;

// The header CRC is the low 16 bits of the CRC-32 of the header after the
// CRC field itself.
void SealHeader(std::vector<uint8_t>& header) {
    // Has to be the last change to a header, since the sum covers everything after its first two
    // bytes, including the member name.
    archive::StoreLe16(header.data(), archive::Crc32(std::span<const uint8_t>(header).subspan(2)) & 0xFFFF);
}

}  // namespace

std::vector<uint8_t> StoredRar(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
    std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    std::vector<uint8_t> main = {0, 0, 0x73};
    AppendLe16(main, 0);
    // The header's own length: 3 bytes so far, three 16-bit fields and one 32-bit field make 13.
    AppendLe16(main, 13);
    AppendLe16(main, 0);
    AppendLe32(main, 0);
    SealHeader(main);
    out.insert(out.end(), main.begin(), main.end());
    for (const auto& [name, data] : members) {
        std::vector<uint8_t> h = {0, 0, 0x74};
        AppendLe16(h, 0x8000);                       // a data area follows
        // The fixed fields take 32 bytes and the name follows them, so a 10-letter name gives 42.
        // A field added below must be counted here too.
        AppendLe16(h, uint32_t(32 + name.size()));
        AppendLe32(h, uint32_t(data.size()));        // packed size
        AppendLe32(h, uint32_t(data.size()));        // unpacked size
        h.push_back(0);                         // host OS
        // Taken over the member's data and separate from the header sum, which SealHeader adds
        // once the name is in place.
        AppendLe32(h, archive::Crc32(data));
        AppendLe32(h, 0);                            // time
        h.push_back(20);                        // unpack version
        h.push_back(0x30);                      // stored
        AppendLe16(h, uint32_t(name.size()));
        AppendLe32(h, 0x20);                         // attributes
        h.insert(h.end(), name.begin(), name.end());
        SealHeader(h);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    archive::File f(std::fopen(path.c_str(), "wb"));
    if (f) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
}

namespace {

// One folder per test process, removed with what is left in it when the
// process ends: ctest's parallel runs, and the suites of other work trees on
// the same machine, never write or remove each other's files.
struct ProcessTempFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("nb_sound_tests-" + std::to_string(::getpid()));
    ProcessTempFolder() { std::filesystem::create_directories(path); }
    ~ProcessTempFolder() {
        // Passing an error code keeps remove_all from throwing out of the destructor when the
        // folder cannot be removed.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string TempPath(const std::string& name) {
    // Created on the first call and destroyed at process exit, so files stay available across
    // tests, and the same name used twice means the same file.
    static const ProcessTempFolder folder;
    return (folder.path / name).string();
}

// Reads the fixed layout with a 44-byte header directly followed by 16-bit samples. When it
// returns false, `wav` may already be partly filled.
bool ReadWav(const std::string& path, Wav& wav) {
    archive::File f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    uint8_t h[44];
    if (std::fread(h, 1, 44, f.get()) != 44) return false;
    if (std::string(reinterpret_cast<char*>(h), 4) != "RIFF" || std::string(reinterpret_cast<char*>(h + 8), 4) != "WAVE")
        return false;
    wav.channels = int(archive::LoadLe16(h + 22));
    wav.rate = int(archive::LoadLe32(h + 24));
    wav.bits = int(archive::LoadLe16(h + 34));
    uint32_t bytes = archive::LoadLe32(h + 40);
    wav.samples.resize(bytes / 2);
    std::vector<uint8_t> raw(bytes);
    if (std::fread(raw.data(), 1, bytes, f.get()) != bytes) return false;
    for (size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = int16_t(archive::LoadLe16(&raw[2 * i]));
    return true;
}

// The result is -1 both when the pipe cannot be opened and when the command did not exit normally,
// for instance when a signal ended it.
int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
std::vector<std::string> gLines;

// Outside a capture the tests' log lines go nowhere, keeping test output readable.
void Discard(const char*) {}

struct QuietLog : ::testing::Environment {
    void SetUp() override { logging::SetSink(Discard); }
};
// Registered during static initialisation, before main runs the tests; googletest takes ownership
// of the object.
const auto* const gQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

void CaptureLine(const char* line) { gLines.emplace_back(line); }
}  // namespace

LogCapture::LogCapture() {
    // Emptied before the sink is set, so a capture starts without the lines of the one before.
    gLines.clear();
    logging::SetSink(CaptureLine);
}
// Goes back to discarding, not to the sink that was set before, so a capture nested in another
// would silence the outer one.
LogCapture::~LogCapture() { logging::SetSink(Discard); }
const std::vector<std::string>& LogCapture::lines() const { return gLines; }
bool LogCapture::Contains(const std::string& line) const {
    return std::find(gLines.begin(), gLines.end(), line) != gLines.end();
}

}  // namespace soundtest
