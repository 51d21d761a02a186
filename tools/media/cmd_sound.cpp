// nbtool render / info: hear and inspect a module the way the disk plays it.
//
// Sections: the module source (a file or an archive member) · the WAV
// writer · render's options · Render · Info.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/bytes.h"
#include "archive/file_handle.h"
#include "archive_member.h"
#include "commands.h"
#include "archive/interrupts.h"
#include "password_option.h"
#include "printable.h"
#include "sound/module_info.h"
#include "sound/output.h"
#include "sound/sound_system.h"

namespace nbtool {
namespace {

namespace out = sound::output;
using archive::File;

// ---- the module source -----------------------------------------------------

struct ModuleSource {
    std::string file;
    std::string archivePath;   // empty: `file` is a file on disk
    PasswordOption password;
};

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
        if (!bytes) std::fprintf(stderr, "nbtool %s: cannot read '%s'\n", command, Printable(src.file).c_str());
        return bytes;
    }
    archive::Listing listing = archive::ListArchive(src.archivePath.c_str());
    const int listError = errno;
    if (auto problem = ArchiveProblem(listing.status, src.archivePath, listError)) {
        std::fprintf(stderr, "nbtool %s: %s\n", command, Printable(*problem).c_str());
        return std::nullopt;
    }
    const archive::BlockInfo* member = FindMember(listing, src.file);
    if (!member) {
        std::fprintf(stderr, "nbtool %s: '%s' has no member '%s'\n", command, Printable(src.archivePath).c_str(),
                     Printable(src.file).c_str());
        return std::nullopt;
    }
    archive::BufferSink memory;
    Outcome outcome = ExtractChecked(src.archivePath, *member, src.password.get(), &memory, listing.fileSize);
    if (!outcome.ok) {
        std::fprintf(stderr, "nbtool %s: %s: member '%s' %s\n", command, Printable(src.archivePath).c_str(),
                     Printable(member->name).c_str(), outcome.problem.c_str());
        return std::nullopt;
    }
    std::span<const uint8_t> bytes = memory.buffer.bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Takes the archive options at i; true when args[i] was one of them.
// `refused`: the option's value broke its rule, and the message is printed.
bool TakeSourceOption(const Args& args, size_t& i, ModuleSource& src, bool& usageError, bool& refused) {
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
    if (taken == OptionTaken::UsageError) usageError = true;
    if (taken == OptionTaken::Refused) refused = true;
    return taken != OptionTaken::No;
}

// ---- the WAV writer --------------------------------------------------------

// The WAV file, written as a guarded temporary file beside OUT.wav and
// renamed into place once its header holds the true length: an
// interruption or a failure leaves no file, never one whose header says it
// is empty.
class WavWriter {
public:
    bool Open(const std::string& path, int rate, std::string& error) {
        rate_ = rate;
        int failure = 0;
        if (!temporary_.Create(path, failure)) {
            error = std::strerror(failure);
            return false;
        }
        // The stream gets a descriptor of its own, so that closing it leaves
        // the temporary file's open for the sync and the rename.
        int fd = ::dup(temporary_.fd());
        file_.reset(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
        if (!file_) {
            error = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            return false;
        }
        return WriteHeader(0);
    }
    bool Append(const std::vector<int16_t>& samples) {
        for (int16_t s : samples) {
            uint8_t b[2];
            archive::StoreLe16(b, uint16_t(s));
            if (std::fwrite(b, 1, 2, file_.get()) != 2) return false;
        }
        dataBytes_ += uint32_t(samples.size() * 2);
        return true;
    }
    bool Finish() {
        bool ok = std::fseek(file_.get(), 0, SEEK_SET) == 0 && WriteHeader(dataBytes_);
        ok = std::fclose(file_.release()) == 0 && ok;
        int failure = 0;
        return ok && temporary_.Commit(failure);
    }
    // The file the samples go to, as fstat() gives it.
    bool Stat(struct stat& info) const { return ::fstat(temporary_.fd(), &info) == 0; }

private:
    bool WriteHeader(uint32_t dataBytes) {
        using archive::AppendLe16;
        using archive::AppendLe32;
        std::vector<uint8_t> h;
        auto text = [&](const char* s) { h.insert(h.end(), s, s + 4); };
        text("RIFF");
        AppendLe32(h, 36 + dataBytes);   // the rest of the file: header after this field, then data
        text("WAVE");
        text("fmt ");
        AppendLe32(h, 16);               // the format chunk's size
        AppendLe16(h, 1);                // PCM
        AppendLe16(h, 2);                // stereo
        AppendLe32(h, uint32_t(rate_));
        AppendLe32(h, uint32_t(rate_) * 4);   // bytes a second
        AppendLe16(h, 4);                // bytes a frame
        AppendLe16(h, 16);               // bits a sample
        text("data");
        AppendLe32(h, dataBytes);
        return std::fwrite(h.data(), 1, h.size(), file_.get()) == h.size();
    }

    archive::GuardedTemporaryFile temporary_;   // declared first: the stream closes before it goes
    File file_;
    int rate_ = sound::kDefaultMixRate;
    uint32_t dataBytes_ = 0;
};

// ---- render's options ------------------------------------------------------

const std::string kRenderUsage = std::string(
    "usage: nbtool render FILE -o OUT.wav [--seconds N] [--rate R] [--reverb]\n"
    "                     [--archive ARCHIVE [-p PASSWORD | --archive-password]]\n"
    "Plays a module once through the disk's own mixer, without a sound card, into a\n"
    "16-bit stereo WAV. It stops when the song ends (with --reverb, once the tail has\n"
    "died away) or after N seconds (a number above 0). R is a whole number of Hz.\n"
    "With --archive, FILE names a member of ARCHIVE. OUT.wav appears only when\n"
    "complete; an interruption (SIGINT, SIGTERM, SIGHUP) leaves nothing behind.\n") + kPasswordHelp;

struct RenderOptions {
    ModuleSource source;
    std::string outPath;
    double seconds = 0.0;    // 0: until the song ends
    int rate = sound::kDefaultMixRate;
    bool reverb = false;
};

// A number of seconds above 0, written whole ("2", "0.5"); nothing else.
std::optional<double> PositiveSeconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || !(value > 0.0)) return std::nullopt;
    return value;
}

// A whole number written in decimal digits, with an optional sign.
std::optional<int> WholeNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return int(value);
}

enum class Parsed { Ok, UsageError, Refused };

Parsed ParseRender(const Args& args, RenderOptions& o) {
    bool usageError = false, refused = false;
    for (size_t i = 0; i < args.size() && !usageError && !refused; ++i) {
        auto next = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                usageError = true;
                return {};
            }
            return std::string(args[++i]);
        };
        if (TakeSourceOption(args, i, o.source, usageError, refused)) continue;
        if (args[i] == "-o") {
            o.outPath = next();
        } else if (args[i] == "--seconds") {
            std::string text = next();
            auto seconds = PositiveSeconds(text);
            if (!usageError && !seconds) {
                std::fprintf(stderr, "nbtool render: --seconds takes a number of seconds above 0, not '%s'\n",
                             Printable(text).c_str());
                refused = true;
            }
            o.seconds = seconds.value_or(0.0);
        } else if (args[i] == "--rate") {
            std::string text = next();
            auto rate = WholeNumber(text);
            if (!usageError && !rate) {
                std::fprintf(stderr, "nbtool render: --rate takes a whole number of Hz, not '%s'\n",
                             Printable(text).c_str());
                refused = true;
            }
            o.rate = rate.value_or(0);
        } else if (args[i] == "--reverb") {
            o.reverb = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            usageError = true;
        } else if (o.source.file.empty()) {
            o.source.file = std::string(args[i]);
        } else {
            usageError = true;
        }
    }
    if (refused) return Parsed::Refused;
    return !usageError && !o.source.file.empty() && !o.outPath.empty() ? Parsed::Ok : Parsed::UsageError;
}

// The file read (the module, or the archive holding it), when OUT.wav is it.
std::optional<std::string> InputAt(const RenderOptions& o, const struct stat& out) {
    const std::string& input = o.source.archivePath.empty() ? o.source.file : o.source.archivePath;
    struct stat info {};
    if (::stat(input.c_str(), &info) == 0 && info.st_dev == out.st_dev && info.st_ino == out.st_ino) return input;
    return std::nullopt;
}

}  // namespace

// ---- Render ----------------------------------------------------------------

int Render(const Args& args) {
    RenderOptions o;
    if (WantsHelp(args)) return std::fputs(kRenderUsage.c_str(), stdout), 0;
    switch (ParseRender(args, o)) {
        case Parsed::Ok: break;
        case Parsed::Refused: return 2;
        case Parsed::UsageError: std::fputs(kRenderUsage.c_str(), stderr); return 2;
    }
    // The module or archive being read is never written over.
    struct stat outInfo {};
    if (::stat(o.outPath.c_str(), &outInfo) == 0)
        if (auto input = InputAt(o, outInfo)) {
            std::fprintf(stderr, "nbtool render: '%s' is the input being read; it is not written over (choose another -o)\n",
                         Printable(*input).c_str());
            return 1;
        }
    auto bytes = LoadSource("render", o.source);
    if (!bytes) return 1;

    out::Output output;
    if (!output.OpenOffline(o.rate, o.reverb ? sound::kSoundFlagReverb : 0)) {
        std::fprintf(stderr, "nbtool render: cannot mix at %d Hz (%d to %d are possible)\n", o.rate, out::kMinRate,
                     out::kMaxRate);
        return 2;
    }
    // As the disk sets up its bank: the room first, then the module.
    if (o.reverb) sound::ApplyReverb(output, sound::kCaveReverb);
    out::Handle music = output.LoadModule(*bytes, o.reverb ? sound::kMusicFlagsReverb : sound::kMusicFlagsPlain);
    if (!music) {
        std::fprintf(stderr, "nbtool render: '%s' is not a module this player can read\n",
                     Printable(o.source.file).c_str());
        return 1;
    }
    const std::string shownOut = Printable(o.outPath);
    WavWriter wav;
    std::string error;
    if (!wav.Open(o.outPath, o.rate, error)) {
        std::fprintf(stderr, "nbtool render: cannot write '%s': %s\n", shownOut.c_str(), error.c_str());
        return 1;
    }
    output.Start();
    output.Play(music);

    constexpr size_t kFrames = 4096;
    constexpr double kSafetyLimit = 3600.0;   // a song that never ends still stops
    // The reverb's tail has died away 120 dB down after twice its longest
    // decay time, that of the highs when they ring longer.
    const sound::ReverbPreset& room = sound::kCaveReverb;
    const double tailSeconds = o.reverb ? 2.0 * double(room.decay) * std::max(1.0, double(room.damping)) : 0.0;
    const double limit = o.seconds > 0.0 ? o.seconds : kSafetyLimit;
    // Whole frames (a fraction of one once made the loop take nothing and
    // never end), and no more than a WAV's 32-bit length can count.
    constexpr double kMaxWavFrames = double((UINT32_MAX - 36u) / 4u);
    const uint64_t limitFrames = uint64_t(std::min(std::ceil(limit * o.rate), kMaxWavFrames));
    std::vector<float> mix(2 * kFrames);
    std::vector<int16_t> pcm(2 * kFrames);
    uint64_t frames = 0, endFrame = 0;
    bool ended = false;
    float peak = 0.0f;
    while (frames < limitFrames) {
        size_t n = size_t(std::min<uint64_t>(kFrames, limitFrames - frames));
        if (ended && double(frames - endFrame) >= tailSeconds * o.rate) break;
        output.Render({mix.data(), 2 * n});
        for (size_t i = 0; i < 2 * n; ++i) peak = std::max(peak, std::fabs(mix[i]));
        out::ToPcm16({mix.data(), 2 * n}, {pcm.data(), 2 * n});
        pcm.resize(2 * n);
        if (!wav.Append(pcm)) {
            std::fprintf(stderr, "nbtool render: cannot write '%s'\n", shownOut.c_str());
            return 1;
        }
        pcm.resize(2 * kFrames);
        frames += n;
        if (!ended && !output.IsActive(music)) {
            ended = true;
            endFrame = frames;
        }
    }
    if (!wav.Finish()) {
        std::fprintf(stderr, "nbtool render: cannot write '%s'\n", shownOut.c_str());
        return 1;
    }
    double peakDb = peak > 0.0f ? 20.0 * std::log10(double(peak)) : -999.0;
    std::printf("rendered %.2f s at %d Hz to %s, peak %.1f dBFS", double(frames) / o.rate, o.rate, shownOut.c_str(),
                peakDb);
    if (ended) std::printf(", the song ended after %.2f s\n", double(endFrame) / o.rate);
    else std::printf(", stopped at the time limit before the song ended\n");
    return 0;
}

// ---- Info ------------------------------------------------------------------

int Info(const Args& args) {
    const std::string kUsage = std::string(
        "usage: nbtool info FILE [--archive ARCHIVE [-p PASSWORD | --archive-password]]\n"
        "Prints a module's format, title, length and channel count.\n") + kPasswordHelp;
    if (WantsHelp(args)) return std::fputs(kUsage.c_str(), stdout), 0;
    ModuleSource src;
    bool usageError = false, refused = false;
    for (size_t i = 0; i < args.size() && !usageError; ++i) {
        if (TakeSourceOption(args, i, src, usageError, refused)) {
            if (refused) return 2;
            continue;
        }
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
        std::fprintf(stderr, "nbtool info: '%s' is not a module this player can read\n", Printable(src.file).c_str());
        return 1;
    }
    std::string format = info.formatName + " (" + info.format + ")";
    if (!info.container.empty()) format += " in a " + info.container + " container";
    if (!info.originalFormat.empty())
        format += ", holding a " + info.originalFormatName + " song (" + info.originalFormat + ")";
    int total = int(std::lround(info.seconds));
    std::printf("format:   %s\n", Printable(format).c_str());
    std::printf("title:    %s\n", Printable(info.title).c_str());
    std::printf("length:   %d:%02d (%.2f s)\n", total / 60, total % 60, info.seconds);
    std::printf("channels: %d\n", info.channels);
    std::printf("orders:   %d, patterns: %d, instruments: %d, samples: %d\n", info.orders, info.patterns,
                info.instruments, info.samples);
    return 0;
}

}  // namespace nbtool
