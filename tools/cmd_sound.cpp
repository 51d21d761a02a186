// nbtool render / info: hear and inspect a module the way the disk plays it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive_member.h"
#include "commands.h"
#include "password_option.h"
#include "sound/output.h"

namespace nbtool {
namespace {

namespace out = sound::output;

// unique_ptr does not call this for a null pointer, so a failed fopen needs no special care. The
// result of fclose is lost here, which is why WavWriter::Finish closes its file itself.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct ModuleSource {
    std::string file;
    std::string archivePath;   // empty: `file` is a file on disk
    PasswordOption password;
};

// fread returns 0 both at the end and on an error, so only ferror tells a complete file from a
// broken read. An empty file gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    if (std::ferror(f.get())) return std::nullopt;
    return bytes;
}

// The module's bytes, from a file or from an archive member; prints why not.
std::optional<std::vector<uint8_t>> LoadSource(const char* command, const ModuleSource& src) {
    if (src.archivePath.empty()) {
        auto bytes = ReadWholeFile(src.file);
        if (!bytes) std::fprintf(stderr, "nbtool %s: cannot read '%s'\n", command, src.file.c_str());
        return bytes;
    }
    archive::Listing listing = archive::ListArchive(src.archivePath.c_str());
    if (auto problem = ArchiveProblem(listing.status, src.archivePath)) {
        std::fprintf(stderr, "nbtool %s: %s\n", command, problem->c_str());
        return std::nullopt;
    }
    const archive::BlockInfo* member = FindMember(listing, src.file);
    if (!member) {
        std::fprintf(stderr, "nbtool %s: '%s' has no member '%s'\n", command, src.archivePath.c_str(), src.file.c_str());
        return std::nullopt;
    }
    MemorySink memory;
    Outcome outcome = ExtractChecked(src.archivePath, *member, src.password.get(), &memory);
    if (!outcome.ok) {
        std::fprintf(stderr, "nbtool %s: %s: member '%s' %s\n", command, src.archivePath.c_str(), member->name.c_str(),
                     outcome.problem.c_str());
        return std::nullopt;
    }
    // The bytes are copied because `memory` ends with this function.
    std::span<const uint8_t> bytes = memory.buffer.bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Takes the archive options at i; true when args[i] was one of them.
bool TakeSourceOption(const Args& args, size_t& i, ModuleSource& src, bool& usageError) {
    // Steps `i` onto the option's value, so the caller's ++i moves on to the next argument. The
    // value is taken as it is, even when it starts with a dash.
    auto value = [&](std::string& target) {
        if (i + 1 >= args.size()) {
            usageError = true;
            return;
        }
        target = std::string(args[++i]);
    };
    if (args[i] == "--archive") {
        value(src.archivePath);
        return true;
    }
    OptionTaken taken = TakePasswordOption(args, i, src.password);
    // A usage error is still reported as taken, so the caller skips its other tests and its loop
    // ends on usageError.
    if (taken == OptionTaken::UsageError) usageError = true;
    return taken != OptionTaken::No;
}

// Writes a WAV file whose length is not known at the start. Open writes a header with a data size
// of 0, Append adds samples and counts their bytes, and Finish goes back to write the real sizes.
// Append and Finish need a successful Open, the output has to be seekable, and nothing may be
// called after Finish.
class WavWriter {
public:
    bool Open(const std::string& path, int rate) {
        file_.reset(std::fopen(path.c_str(), "wb"));
        rate_ = rate;
        return file_ && WriteHeader(0);
    }
    bool Append(const std::vector<int16_t>& samples) {
        for (int16_t s : samples) {
            // WAV samples are little-endian, whatever the machine's own order. Going through
            // uint16_t keeps the bit pattern of negative samples: -2 becomes 0xFFFE and is written
            // as FE FF.
            uint8_t b[2] = {uint8_t(uint16_t(s)), uint8_t(uint16_t(s) >> 8)};
            if (std::fwrite(b, 1, 2, file_.get()) != 2) return false;
        }
        dataBytes_ += uint32_t(samples.size() * 2);
        return true;
    }
    bool Finish() {
        // The new header has the same 44 bytes as the first one, so it replaces that one exactly
        // and leaves the samples untouched.
        bool ok = std::fseek(file_.get(), 0, SEEK_SET) == 0 && WriteHeader(dataBytes_);
        // release() keeps the deleter from closing the file a second time. fclose runs even when
        // the header failed, and its result counts because buffered bytes may only reach the disk
        // here.
        ok = std::fclose(file_.release()) == 0 && ok;
        return ok;
    }

private:
    bool WriteHeader(uint32_t dataBytes) {
        std::vector<uint8_t> h;
        auto text = [&](const char* s) { h.insert(h.end(), s, s + 4); };
        auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h.push_back(uint8_t(v >> (8 * i))); };
        auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) h.push_back(uint8_t(v >> (8 * i))); };
        text("RIFF");
        // The RIFF size leaves out its own 8-byte chunk head: 44 header bytes less 8 are 36. One
        // second at 44100 Hz has 176400 data bytes, so 176436 is stored.
        u32(36 + dataBytes);
        text("WAVE");
        text("fmt ");
        u32(16);
        u16(1);              // PCM
        u16(2);              // stereo
        u32(uint32_t(rate_));
        // Bytes per second: each frame is two channels of two bytes, so 44100 Hz gives 176400. The
        // 4 that follows is the size of one frame.
        u32(uint32_t(rate_) * 4);
        u16(4);
        u16(16);
        text("data");
        u32(dataBytes);
        return std::fwrite(h.data(), 1, h.size(), file_.get()) == h.size();
    }

    File file_;
    int rate_ = 44100;
    uint32_t dataBytes_ = 0;
};

const std::string kRenderUsage = std::string(
    "usage: nbtool render FILE -o OUT.wav [--seconds N] [--rate R] [--reverb]\n"
    "                     [--archive ARCHIVE [-p PASSWORD | --archive-password]]\n"
    "Plays a module once through the disk's own mixer, without a sound card, into a\n"
    "16-bit stereo WAV. It stops when the song ends (with --reverb, once the tail has\n"
    "died away) or after N seconds. With --archive, FILE names a member of ARCHIVE.\n") + kPasswordHelp;

struct RenderOptions {
    ModuleSource source;
    std::string outPath;
    double seconds = 0.0;    // 0: until the song ends
    int rate = 44100;
    bool reverb = false;
};

// Fills `o` and returns false for anything that should print the usage: an unknown option, a
// missing value, a second FILE, no FILE, no -o or negative seconds. The sample rate is not checked
// here; Render leaves that to OpenOffline.
bool ParseRender(const Args& args, RenderOptions& o) {
    bool usageError = false;
    for (size_t i = 0; i < args.size() && !usageError; ++i) {
        auto next = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                usageError = true;
                return {};
            }
            return std::string(args[++i]);
        };
        // The source options go first, because the tests below would refuse --archive and -p as
        // unknown.
        if (TakeSourceOption(args, i, o.source, usageError)) continue;
        if (args[i] == "-o") o.outPath = next();
        else if (args[i] == "--seconds") o.seconds = std::atof(next().c_str());
        else if (args[i] == "--rate") o.rate = std::atoi(next().c_str());
        else if (args[i] == "--reverb") o.reverb = true;
        else if (!args[i].empty() && args[i][0] == '-') usageError = true;
        else if (o.source.file.empty()) o.source.file = std::string(args[i]);
        else usageError = true;
    }
    return !usageError && !o.source.file.empty() && !o.outPath.empty() && o.seconds >= 0.0;
}

}  // namespace

int Render(const Args& args) {
    RenderOptions o;
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kRenderUsage.c_str(), stdout);
        return 0;
    }
    if (!ParseRender(args, o)) {
        std::fputs(kRenderUsage.c_str(), stderr);
        return 2;
    }
    auto bytes = LoadSource("render", o.source);
    if (!bytes) return 1;

    out::Output output;
    // A rate the mixer refuses ends with 2, like a usage error; failures to read or write end with
    // 1.
    if (!output.OpenOffline(o.rate, o.reverb ? out::kDevice3D : 0)) {
        std::fprintf(stderr, "nbtool render: cannot mix at %d Hz (%d to %d are possible)\n", o.rate, out::kMinRate,
                     out::kMaxRate);
        return 2;
    }
    uint32_t flags = 0x2001;
    if (o.reverb) {
        output.SetReverbParameters(8, 0.5f, 2.886f, 1.304f);   // the disk's cave preset
        flags |= out::kMusicReverb;
    }
    out::Handle music = output.LoadModule(*bytes, flags);
    if (!music) {
        std::fprintf(stderr, "nbtool render: '%s' is not a module this player can read\n", o.source.file.c_str());
        return 1;
    }
    WavWriter wav;
    // The output is opened only after the module has loaded, so an unreadable module does not
    // empty an existing file.
    if (!wav.Open(o.outPath, o.rate)) {
        std::fprintf(stderr, "nbtool render: cannot write '%s'\n", o.outPath.c_str());
        return 1;
    }
    output.Start();
    output.Play(music);

    constexpr size_t kFrames = 4096;
    constexpr double kSafetyLimit = 3600.0;   // a song that never ends still stops
    // With these settings the tail is 2 * 2.886 * 1.304, about 7.53 s, counted from the end of the
    // song. Without reverb it is 0 and the loop stops at the next pass after the song ended.
    const double tailSeconds = o.reverb ? 2.0 * 2.886 * 1.304 : 0.0;
    // The one-hour limit holds only when no time was asked for; --seconds 7200 may run longer.
    // --seconds 0 is the same as leaving the option out.
    const double limit = o.seconds > 0.0 ? o.seconds : kSafetyLimit;
    std::vector<float> mix(2 * kFrames);
    std::vector<int16_t> pcm(2 * kFrames);
    uint64_t frames = 0, endFrame = 0;
    bool ended = false;
    float peak = 0.0f;
    while (double(frames) < limit * o.rate) {
        size_t n = size_t(std::min<double>(kFrames, limit * o.rate - double(frames)));
        if (ended && double(frames - endFrame) >= tailSeconds * o.rate) break;
        output.Render({mix.data(), 2 * n});
        // The peak comes from the float mix, before the conversion to 16 bits, so it can go above
        // 1.0 and show as a positive dBFS value.
        for (size_t i = 0; i < 2 * n; ++i) peak = std::max(peak, std::fabs(mix[i]));
        out::ToPcm16({mix.data(), 2 * n}, {pcm.data(), 2 * n});
        // Append writes the whole vector, so it is cut to the samples of this block, or a short
        // last block would carry old samples along. It gets its full size back below, before the
        // next conversion.
        pcm.resize(2 * n);
        if (!wav.Append(pcm)) {
            std::fprintf(stderr, "nbtool render: cannot write '%s'\n", o.outPath.c_str());
            return 1;
        }
        pcm.resize(2 * kFrames);
        frames += n;
        // Checked once per block, so the end is known to within 4096 frames, about 93 ms at 44100
        // Hz. endFrame is set only once and stays put while the tail is rendered.
        if (!ended && !output.IsActive(music)) {
            ended = true;
            endFrame = frames;
        }
    }
    if (!wav.Finish()) {
        std::fprintf(stderr, "nbtool render: cannot write '%s'\n", o.outPath.c_str());
        return 1;
    }
    // A peak of 0.5 gives -6.0 dB and 2.0 gives +6.0. Silence gets -999, as the logarithm of 0 is
    // not finite.
    double peakDb = peak > 0.0f ? 20.0 * std::log10(double(peak)) : -999.0;
    std::printf("rendered %.2f s at %d Hz to %s, peak %.1f dBFS", double(frames) / o.rate, o.rate, o.outPath.c_str(),
                peakDb);
    if (ended) std::printf(", the song ended after %.2f s\n", double(endFrame) / o.rate);
    else std::printf(", stopped at the time limit before the song ended\n");
    return 0;
}

int Info(const Args& args) {
    const std::string kUsage = std::string(
        "usage: nbtool info FILE [--archive ARCHIVE [-p PASSWORD | --archive-password]]\n"
        "Prints a module's format, title, length and channel count.\n") + kPasswordHelp;
    ModuleSource src;
    bool usageError = false;
    for (size_t i = 0; i < args.size() && !usageError; ++i) {
        // Help is taken anywhere before the first usage error, while Render accepts it only as the
        // sole argument.
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kUsage.c_str(), stdout);
            return 0;
        }
        if (TakeSourceOption(args, i, src, usageError)) continue;
        // A single FILE is allowed, and it may be neither empty nor start with a dash.
        if (args[i].empty() || args[i][0] == '-' || !src.file.empty()) usageError = true;
        else src.file = std::string(args[i]);
    }
    if (usageError || src.file.empty()) {
        std::fputs(kUsage.c_str(), stderr);
        return 2;
    }
    auto bytes = LoadSource("info", src);
    if (!bytes) return 1;
    out::ModuleInfo info;
    if (!out::DescribeModule(*bytes, info)) {
        std::fprintf(stderr, "nbtool info: '%s' is not a module this player can read\n", src.file.c_str());
        return 1;
    }
    std::string format = info.formatName + " (" + info.format + ")";
    if (!info.container.empty()) format += " in a " + info.container + " container";
    if (!info.originalFormat.empty())
        format += ", holding a " + info.originalFormatName + " song (" + info.originalFormat + ")";
    // Rounded once, before the split into minutes and seconds: 119.6 s becomes 120 and prints as
    // 2:00, where rounding the seconds alone would give 1:60.
    int total = int(std::lround(info.seconds));
    std::printf("format:   %s\n", format.c_str());
    std::printf("title:    %s\n", info.title.c_str());
    std::printf("length:   %d:%02d (%.2f s)\n", total / 60, total % 60, info.seconds);
    std::printf("channels: %d\n", info.channels);
    std::printf("orders:   %d, patterns: %d, instruments: %d, samples: %d\n", info.orders, info.patterns,
                info.instruments, info.samples);
    return 0;
}

}  // namespace nbtool
