// Helpers shared by the sound tests: offline rendering, levels, a writer of
// stored RAR archives (to feed InitSound real members), WAV reading and a
// log capture.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sound/output.h"

namespace soundtest {

// Interleaved stereo of `seconds` rendered from `out`.
std::vector<float> Render(sound::output::Output& out, double seconds);
std::vector<float> RenderFrames(sound::output::Output& out, size_t frames);

// Left channel only, frames [first, last).
std::vector<float> Left(const std::vector<float>& interleaved, size_t first = 0, size_t last = SIZE_MAX);
float Peak(const std::vector<float>& samples);
float Rms(const std::vector<float>& samples);
// Largest difference between neighbouring samples of the left channel: a
// click shows as a jump far above what the music itself does.
float LargestStep(const std::vector<float>& interleaved);

// A module that holds one note of constant level (`level` of full scale,
// a looped flat sample) for `seconds` and then stops on it: the loudest
// possible ending, and a signal whose every natural step is zero.
std::vector<uint8_t> HeldNoteModule(double seconds, float level);

// The bytes of a file in the shared module fixtures.
std::vector<uint8_t> ReadFixture(const std::string& name);

// An archive of stored (uncompressed, unencrypted) members.
std::vector<uint8_t> StoredRar(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string TempPath(const std::string& name);

struct Wav {
    int rate = 0;
    int channels = 0;
    int bits = 0;
    std::vector<int16_t> samples;
};
bool ReadWav(const std::string& path, Wav& wav);

// Runs a command line; its exit code, and its stdout in `output`.
int RunCommand(const std::string& command, std::string& output);

// Collects the lines logged through the log while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& lines() const;
    bool Contains(const std::string& line) const;
};

}  // namespace soundtest
