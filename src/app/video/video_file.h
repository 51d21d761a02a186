// A video file of the show: pictures and stereo sound, encoded with FFmpeg's
// libraries into an already open file. Two kinds, chosen by the file's
// extension:
//
//   .mp4  for sharing: H.264 (yuv420p, High profile, constant quality) and
//         AAC-LC, the index at the front so that playback starts before the
//         whole file has arrived;
//   .mkv  for keeping: FFV1 in RGB and FLAC, both lossless, so that every
//         decoded frame and sample is the one handed in.
//
// Every frame has the same length (1/kFrameRate s) and carries exactly
// kSamplesPerFrame sample frames. The bytes written depend only on what is
// handed in: no dates, no random identifiers, no thread timing.
//
// Nothing here knows the show; the caller draws, mixes and names the file.
// FFmpeg's headers stay inside video_file.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app::video {

enum class Container { Mp4, Mkv };

// The kind a path asks for by its extension (letter case aside), or none.
constexpr std::optional<Container> ContainerOfPath(std::string_view path) {
    auto endsWith = [path](std::string_view extension) {
        if (path.size() < extension.size()) return false;
        for (size_t i = 0; i < extension.size(); ++i) {
            char c = path[path.size() - extension.size() + i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != extension[i]) return false;
        }
        return true;
    };
    if (endsWith(".mp4")) return Container::Mp4;
    if (endsWith(".mkv")) return Container::Mkv;
    return std::nullopt;
}
// For messages: the kinds there are, in words.
inline constexpr const char* kContainersInWords = ".mp4 (H.264 and AAC) or .mkv (lossless FFV1 and FLAC)";

inline constexpr int kFrameRate = 30;
inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;
// 48000 / 30: the sound divides into frames without a remainder.
inline constexpr int kSamplesPerFrame = kSampleRate / kFrameRate;
static_assert(kSamplesPerFrame * kFrameRate == kSampleRate);

inline constexpr int kMinScale = 1;
inline constexpr int kMaxScale = 6;

struct Settings {
    Container container = Container::Mkv;
    int width = 0, height = 0;   // the picture as handed in
    int scale = 1;               // each picture pixel becomes a scale x scale block
    std::string title;           // the container's title and artist
    std::string artist;
};

struct Chapter {
    int64_t startFrame = 0;
    int64_t endFrame = 0;   // exclusive
    std::string title;
};

// Where a frame's time went, wall-clock seconds summed over the frames.
struct EncodeCosts {
    double scaleAndConvert = 0;
    double encode = 0;
};

class VideoFile {
public:
    // Writes to `fd` (open for reading and writing, empty, seekable); the
    // descriptor stays the caller's. Null with `error` when an encoder or
    // the container cannot be set up.
    static std::unique_ptr<VideoFile> Open(int fd, const Settings& settings, std::string& error);
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // One frame: the picture as width x height ARGB8888 pixels and its
    // sound as kSamplesPerFrame interleaved stereo samples (full scale is
    // 1.0; louder is clipped).
    bool WriteFrame(std::span<const uint32_t> argb, std::span<const float> stereo, std::string& error);
    // Drains the encoders, writes the chapters and the index. The file is
    // complete only when this returns true.
    bool Finish(std::span<const Chapter> chapters, std::string& error);

    int64_t FramesWritten() const;
    const EncodeCosts& Costs() const;

    struct Impl;

private:
    explicit VideoFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace app::video
