// The video file on FFmpeg's libraries.
//
// Sections:
//   (helpers)  the encoders' settings, owners of FFmpeg's objects
//   Yuv420     the enlarged picture in the MP4's colours
//   FileIo     the caller's descriptor as FFmpeg's byte stream
//   Encoders   the two codecs of each kind, set up for exact repeatability
//   VideoFile  frames in, packets out, chapters and the index at the end
#include "app/video/video_file.h"

#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "sound/module_info.h"

namespace app::video {
namespace {

// ---------------------------------------------------------------- (helpers)

// The encoders' settings.
//
// x264's preset, measured on the player screen at 1280x960 (README, "The
// show on video"): "veryfast" costs hardly more than "superfast" for half
// the bytes, and "faster" two thirds more for 9 % fewer.
constexpr const char* kX264Preset = "veryfast";
// Constant quality: at 18 a decoded frame of the show is about 2 steps of 255
// from the drawn one on average (measured), so the pixel art stays sharp.
constexpr const char* kX264Crf = "18";
// High profile plays on every browser and phone of the last decade.
constexpr const char* kX264Profile = "high";
// A key frame every two seconds, so that a player can jump anywhere quickly.
constexpr int kKeyFrameInterval = 2 * kFrameRate;
// Fixed thread counts: x264's output depends on its thread count, so taking
// the machine's core count would make two machines' files differ. FFV1's
// slices are encoded independently, so its threads only share the work.
constexpr int kX264Threads = 4;
constexpr int kFfv1Threads = 4;
// FFV1 cuts each frame into this many slices, coded in parallel: the least
// its level 3 takes; 9 or 16 moved the time by about 10 % either way and the
// size by under 1 % (README).
constexpr int kFfv1Slices = 4;
// AAC-LC at 192 kbit/s: transparent for stereo music.
constexpr int64_t kAacBitRate = 192000;
// The byte stream's buffer between the muxer and the file.
constexpr int kIoBufferBytes = 1 << 16;

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---------------------------------------------------------------- Yuv420

// The picture enlarged k times by the nearest pixel, then turned into
// BT.709 YUV 4:2:0 at video range, as players assume for pictures of this
// size. Done here in one pass rather than by scaling and then converting:
// every output pixel's luma is its picture pixel's, and each chroma sample
// averages the picture pixels under its 2x2 block, so with an even k every
// block lies within one picture pixel and each colour is kept whole.
//
// Fixed point with 16 fractional bits; the chroma rows sum to 0 so that a
// grey stays exactly 128.
constexpr int32_t kYr = 11966, kYg = 40254, kYb = 4064;
constexpr int32_t kUr = -6596, kUg = -22189, kUb = 28785;
constexpr int32_t kVr = 28785, kVg = -26145, kVb = -2640;
static_assert(kUr + kUg + kUb == 0 && kVr + kVg + kVb == 0);

class Yuv420Converter {
public:
    Yuv420Converter(int width, int height, int scale) : w_(width), h_(height), k_(scale) {
        rowY_.resize(size_t(width));
        rowU_.resize(size_t(width));
        rowV_.resize(size_t(width));
        if (scale % 2 == 0) return;
        u_.resize(size_t(width) * size_t(height));
        v_.resize(u_.size());
        // For chroma column c: the picture columns under its two pixels.
        for (int c = 0; c < width * scale / 2; ++c) columns_.push_back({(2 * c) / scale, (2 * c + 1) / scale});
    }

    void Convert(std::span<const uint32_t> argb, AVFrame& out) {
        if (k_ % 2 == 0)
            ConvertEven(argb, out);
        else
            ConvertOdd(argb, out);
    }

private:
    struct Columns {
        int left, right;
    };

    static uint8_t Luma(uint32_t p) {
        const int32_t r = int32_t((p >> 16) & 0xFF), g = int32_t((p >> 8) & 0xFF), b = int32_t(p & 0xFF);
        return uint8_t(((kYr * r + kYg * g + kYb * b + (1 << 15)) >> 16) + 16);
    }
    static int32_t U(uint32_t p) {
        return kUr * int32_t((p >> 16) & 0xFF) + kUg * int32_t((p >> 8) & 0xFF) + kUb * int32_t(p & 0xFF);
    }
    static int32_t V(uint32_t p) {
        return kVr * int32_t((p >> 16) & 0xFF) + kVg * int32_t((p >> 8) & 0xFF) + kVb * int32_t(p & 0xFF);
    }
    // The chroma of four summed samples, rounded.
    static uint8_t Chroma(int32_t sumOfFour) { return uint8_t(((sumOfFour + (1 << 17)) >> 18) + 128); }

    // `in` widened `times` times into `out`.
    static void Widen(const std::vector<uint8_t>& in, int times, uint8_t* out) {
        if (times == 1) {
            std::memcpy(out, in.data(), in.size());
        } else if (times == 2) {
            for (size_t x = 0; x < in.size(); ++x) out[2 * x] = out[2 * x + 1] = in[x];
        } else {
            for (size_t x = 0; x < in.size(); ++x)
                for (int j = 0; j < times; ++j) out[x * size_t(times) + size_t(j)] = in[x];
        }
    }

    // Writes `row` into `rows` lines of `plane` from line `first`.
    static void Repeat(const std::vector<uint8_t>& row, int times, AVFrame& out, int plane, int first, int rows) {
        uint8_t* line = out.data[plane] + size_t(first) * size_t(out.linesize[plane]);
        Widen(row, times, line);
        const size_t bytes = row.size() * size_t(times);
        for (int r = 1; r < rows; ++r) std::memcpy(line + size_t(r) * size_t(out.linesize[plane]), line, bytes);
    }

    // With an even scale every chroma sample lies within one picture pixel:
    // the picture is converted a row at a time and each value repeated.
    void ConvertEven(std::span<const uint32_t> argb, AVFrame& out) {
        const int half = k_ / 2;
        for (int y = 0; y < h_; ++y) {
            const uint32_t* in = argb.data() + size_t(y) * size_t(w_);
            for (int x = 0; x < w_; ++x) {
                rowY_[size_t(x)] = Luma(in[x]);
                rowU_[size_t(x)] = Chroma(4 * U(in[x]));
                rowV_[size_t(x)] = Chroma(4 * V(in[x]));
            }
            Repeat(rowY_, k_, out, 0, y * k_, k_);
            Repeat(rowU_, half, out, 1, y * half, half);
            Repeat(rowV_, half, out, 2, y * half, half);
        }
    }

    // With an odd scale a 2x2 block may span up to four picture pixels,
    // whose chroma is averaged.
    void ConvertOdd(std::span<const uint32_t> argb, AVFrame& out) {
        for (size_t i = 0; i < argb.size(); ++i) {
            u_[i] = U(argb[i]);
            v_[i] = V(argb[i]);
        }
        for (int y = 0; y < h_; ++y) {
            const uint32_t* in = argb.data() + size_t(y) * size_t(w_);
            for (int x = 0; x < w_; ++x) rowY_[size_t(x)] = Luma(in[x]);
            Repeat(rowY_, k_, out, 0, y * k_, k_);
        }
        int lastTop = -1, lastBottom = -1;
        for (int y = 0; y < h_ * k_ / 2; ++y) {
            const int top = (2 * y) / k_, bottom = (2 * y + 1) / k_;
            uint8_t* rowU = out.data[1] + size_t(y) * size_t(out.linesize[1]);
            uint8_t* rowV = out.data[2] + size_t(y) * size_t(out.linesize[2]);
            if (top == lastTop && bottom == lastBottom) {
                std::memcpy(rowU, rowU - out.linesize[1], columns_.size());
                std::memcpy(rowV, rowV - out.linesize[2], columns_.size());
                continue;
            }
            lastTop = top;
            lastBottom = bottom;
            ChromaRow(u_.data() + size_t(top) * size_t(w_), u_.data() + size_t(bottom) * size_t(w_), rowU);
            ChromaRow(v_.data() + size_t(top) * size_t(w_), v_.data() + size_t(bottom) * size_t(w_), rowV);
        }
    }

    void ChromaRow(const int32_t* top, const int32_t* bottom, uint8_t* out) const {
        for (size_t c = 0; c < columns_.size(); ++c) {
            const auto [left, right] = columns_[c];
            out[c] = Chroma(top[left] + top[right] + bottom[left] + bottom[right]);
        }
    }

    int w_, h_, k_;
    std::vector<uint8_t> rowY_, rowU_, rowV_;   // one picture row
    std::vector<int32_t> u_, v_;                // odd scales: the whole picture's chroma, unrounded
    std::vector<Columns> columns_;
};

// ---------------------------------------------------------------- FileIo

// The caller's descriptor as a byte stream. Writes go through pwrite at a
// position of the stream's own, so that a second stream over the same file
// (see SelfUrl) never moves this one.
struct FileIo {
    int fd = -1;
    int64_t position = 0;
    int lastErrno = 0;   // the system's reason for the last failed write
};

int WritePacket(void* opaque, uint8_t* buffer, int size) {
    auto* io = static_cast<FileIo*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(io->fd, buffer + done, size_t(size - done), io->position);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            io->lastErrno = n < 0 ? errno : ENOSPC;
            return AVERROR(io->lastErrno);
        }
        done += int(n);
        io->position += n;
    }
    return size;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* io = static_cast<FileIo*>(opaque);
    struct stat info {};
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        if (::fstat(io->fd, &info) != 0) return AVERROR(errno);
        return info.st_size;
    case SEEK_SET: io->position = offset; break;
    case SEEK_CUR: io->position += offset; break;
    case SEEK_END:
        if (::fstat(io->fd, &info) != 0) return AVERROR(errno);
        io->position = info.st_size + offset;
        break;
    default: return AVERROR(EINVAL);
    }
    return io->position;
}

// The byte stream the muxer writes through. Null when out of memory.
AVIOContext* OpenIo(FileIo* io) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer) return nullptr;
    AVIOContext* pb = avio_alloc_context(buffer, kIoBufferBytes, 1, io, nullptr, WritePacket, Seek);
    if (!pb) av_free(buffer);
    return pb;
}

void CloseIo(AVIOContext*& pb) {
    if (!pb) return;
    av_freep(&pb->buffer);
    avio_context_free(&pb);
}

// The MP4 muxer reads its media back to put the index in front, through a
// stream it opens by name. The name given is the descriptor's own entry in
// /proc, which opens this very file, wherever its folder has gone meanwhile
// and whatever name has been planted beside it.
std::string SelfUrl(int fd) { return "file:/proc/self/fd/" + std::to_string(fd); }

// Replaces the container's chapters (its array is FFmpeg's to free).
bool SetChapters(AVFormatContext* format, std::span<const Chapter> chapters) {
    for (unsigned i = 0; i < format->nb_chapters; ++i) {
        av_dict_free(&format->chapters[i]->metadata);
        av_freep(&format->chapters[i]);
    }
    av_freep(&format->chapters);
    format->nb_chapters = 0;
    if (chapters.empty()) return true;
    format->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
    if (!format->chapters) return false;
    for (const Chapter& c : chapters) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter) return false;
        format->chapters[format->nb_chapters++] = chapter;
        chapter->id = format->nb_chapters;
        chapter->time_base = AVRational{1, kFrameRate};
        chapter->start = c.startFrame;
        chapter->end = c.endFrame;
        if (av_dict_set(&chapter->metadata, "title", c.title.c_str(), 0) < 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------- Encoders

struct Encoder {
    CodecContextPtr context;
    AVStream* stream = nullptr;
};

bool OpenEncoder(Encoder& e, AVFormatContext* format, const char* name, AVDictionary** options, std::string& error,
                 const std::function<void(AVCodecContext*)>& setUp) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        error = std::string("this FFmpeg has no ") + name + " encoder";
        return false;
    }
    e.context.reset(avcodec_alloc_context3(codec));
    e.stream = avformat_new_stream(format, nullptr);
    if (!e.context || !e.stream) {
        error = "out of memory";
        return false;
    }
    e.context->flags |= AV_CODEC_FLAG_BITEXACT;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) e.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    setUp(e.context.get());
    int rc = avcodec_open2(e.context.get(), codec, options);
    if (rc < 0) {
        error = std::string("the ") + name + " encoder cannot start: " + ErrorText(rc);
        return false;
    }
    e.stream->time_base = e.context->time_base;
    rc = avcodec_parameters_from_context(e.stream->codecpar, e.context.get());
    if (rc < 0) {
        error = ErrorText(rc);
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- VideoFile

struct VideoFile::Impl {
    Settings settings;
    FileIo io;
    AVFormatContext* format = nullptr;
    bool headerWritten = false;
    Encoder video, audio;
    std::unique_ptr<Yuv420Converter> toYuv;   // MP4 only
    FramePtr picture;                 // what the video encoder gets
    FifoPtr pending;                  // sound waiting for a whole encoder frame
    FramePtr sound;
    PacketPtr packet;
    std::vector<int16_t> pcm;
    int64_t frames = 0;
    int64_t samplesSent = 0;
    EncodeCosts costs;

    ~Impl() {
        if (format) {
            CloseIo(format->pb);
            avformat_free_context(format);
        }
    }

    int OutputWidth() const { return settings.width * settings.scale; }
    int OutputHeight() const { return settings.height * settings.scale; }
    bool Lossless() const { return settings.container == Container::Mkv; }

    bool Start(std::string& error);
    bool OpenVideo(std::string& error);
    bool OpenAudio(std::string& error);
    void Scale(std::span<const uint32_t> argb, uint32_t* out, int outStride) const;
    bool Drain(Encoder& e, std::string& error);
    bool Send(Encoder& e, const AVFrame* frame, std::string& error);
    bool SendSound(bool last, std::string& error);
    std::string WriteError(int code) const {
        return io.lastErrno ? std::string(std::strerror(io.lastErrno)) : ErrorText(code);
    }
};

VideoFile::VideoFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoFile::~VideoFile() = default;
int64_t VideoFile::FramesWritten() const { return impl_->frames; }
const EncodeCosts& VideoFile::Costs() const { return impl_->costs; }

std::unique_ptr<VideoFile> VideoFile::Open(int fd, const Settings& settings, std::string& error) {
    if (settings.width <= 0 || settings.height <= 0 || settings.scale < kMinScale || settings.scale > kMaxScale) {
        error = "no picture size";
        return nullptr;
    }
    // FFmpeg's own notes would break the progress line; its errors reach
    // the caller through the return values.
    av_log_set_level(AV_LOG_ERROR);
    auto impl = std::make_unique<Impl>();
    impl->settings = settings;
    impl->io.fd = fd;
    if (!impl->Start(error)) return nullptr;
    return std::unique_ptr<VideoFile>(new VideoFile(std::move(impl)));
}

bool VideoFile::Impl::Start(std::string& error) {
    const char* muxer = Lossless() ? "matroska" : "mp4";
    int rc = avformat_alloc_output_context2(&format, nullptr, muxer, nullptr);
    if (rc < 0 || !format) {
        error = std::string("this FFmpeg cannot write ") + muxer;
        return false;
    }
    format->pb = OpenIo(&io);
    format->url = av_strdup(SelfUrl(io.fd).c_str());
    if (!format->pb || !format->url) {
        error = "out of memory";
        return false;
    }
    // Bit-exact: no library versions, dates or random identifiers.
    format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    format->opaque = &io;
    // Packets gather in the byte stream's buffer rather than each going
    // to the file on its own.
    format->flush_packets = 0;
    av_dict_set(&format->metadata, "title", settings.title.c_str(), 0);
    av_dict_set(&format->metadata, "artist", settings.artist.c_str(), 0);
    if (!OpenVideo(error) || !OpenAudio(error)) return false;
    // The chapters' times are known at the end, where Finish puts them: both
    // muxers write chapters that come after the header with the index.
    AVDictionary* options = nullptr;
    if (!Lossless()) av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        error = WriteError(rc);
        return false;
    }
    headerWritten = true;
    packet.reset(av_packet_alloc());
    if (!packet) {
        error = "out of memory";
        return false;
    }
    return true;
}

bool VideoFile::Impl::OpenVideo(std::string& error) {
    const int width = OutputWidth(), height = OutputHeight();
    const bool lossless = Lossless();
    AVDictionary* options = nullptr;
    if (lossless) {
        av_dict_set(&options, "level", "3", 0);   // the level that has slices
        av_dict_set_int(&options, "slices", kFfv1Slices, 0);
        av_dict_set(&options, "slicecrc", "1", 0);
    } else {
        av_dict_set(&options, "preset", kX264Preset, 0);
        av_dict_set(&options, "crf", kX264Crf, 0);
        av_dict_set(&options, "profile", kX264Profile, 0);
    }
    const bool ok = OpenEncoder(video, format, lossless ? "ffv1" : "libx264", &options, error, [&](AVCodecContext* c) {
        c->width = width;
        c->height = height;
        c->time_base = AVRational{1, kFrameRate};
        c->framerate = AVRational{kFrameRate, 1};
        c->sample_aspect_ratio = AVRational{1, 1};
        if (lossless) {
            // ARGB8888 as it lies in memory on this machine, alpha unused:
            // the drawn pixels go in untouched.
            c->pix_fmt = AV_PIX_FMT_0RGB32;
            c->thread_count = kFfv1Threads;
            c->thread_type = FF_THREAD_SLICE;
        } else {
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            c->gop_size = kKeyFrameInterval;
            c->thread_count = kX264Threads;
            c->color_range = AVCOL_RANGE_MPEG;
            c->colorspace = AVCOL_SPC_BT709;
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_BT709;
        }
    });
    av_dict_free(&options);   // what the encoder left of it: the options it did not know
    if (!ok) return false;
    video.stream->avg_frame_rate = AVRational{kFrameRate, 1};
    video.stream->r_frame_rate = AVRational{kFrameRate, 1};
    picture.reset(av_frame_alloc());
    if (!picture) {
        error = "out of memory";
        return false;
    }
    picture->format = video.context->pix_fmt;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) {
        error = "out of memory";
        return false;
    }
    if (!lossless) toYuv = std::make_unique<Yuv420Converter>(settings.width, settings.height, settings.scale);
    return true;
}

bool VideoFile::Impl::OpenAudio(std::string& error) {
    const bool lossless = Lossless();
    const bool ok = OpenEncoder(audio, format, lossless ? "flac" : "aac", nullptr, error, [&](AVCodecContext* c) {
        c->sample_rate = kSampleRate;
        c->time_base = AVRational{1, kSampleRate};
        av_channel_layout_default(&c->ch_layout, kChannels);
        // FLAC gets the same 16-bit samples a WAV of the disk's mixer holds.
        c->sample_fmt = lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        if (!lossless) {
            c->bit_rate = kAacBitRate;
            c->profile = FF_PROFILE_AAC_LOW;
        }
    });
    if (!ok) return false;
    pending.reset(av_audio_fifo_alloc(audio.context->sample_fmt, kChannels, 4 * kSamplesPerFrame));
    sound.reset(av_frame_alloc());
    if (!pending || !sound) {
        error = "out of memory";
        return false;
    }
    return true;
}

// Each picture pixel becomes a scale x scale block: a row is widened once,
// then copied down.
void VideoFile::Impl::Scale(std::span<const uint32_t> argb, uint32_t* out, int outStride) const {
    const int k = settings.scale, w = settings.width, h = settings.height;
    for (int y = 0; y < h; ++y) {
        uint32_t* row = out + size_t(y) * size_t(k) * size_t(outStride);
        const uint32_t* in = argb.data() + size_t(y) * size_t(w);
        if (k == 1) {
            std::memcpy(row, in, size_t(w) * 4);
        } else {
            uint32_t* o = row;
            for (int x = 0; x < w; ++x, o += k) std::fill_n(o, k, in[x]);
        }
        for (int r = 1; r < k; ++r) std::memcpy(row + size_t(r) * size_t(outStride), row, size_t(w) * size_t(k) * 4);
    }
}

bool VideoFile::Impl::Drain(Encoder& e, std::string& error) {
    for (;;) {
        int rc = avcodec_receive_packet(e.context.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            error = "encoding failed: " + ErrorText(rc);
            return false;
        }
        av_packet_rescale_ts(packet.get(), e.context->time_base, e.stream->time_base);
        packet->stream_index = e.stream->index;
        rc = av_interleaved_write_frame(format, packet.get());
        if (rc < 0) {
            error = WriteError(rc);
            return false;
        }
    }
}

bool VideoFile::Impl::Send(Encoder& e, const AVFrame* frame, std::string& error) {
    int rc = avcodec_send_frame(e.context.get(), frame);
    if (rc < 0) {
        error = "encoding failed: " + ErrorText(rc);
        return false;
    }
    return Drain(e, error);
}

// Hands the encoder every whole frame of sound that is waiting; with
// `last`, also the rest as one shorter frame.
bool VideoFile::Impl::SendSound(bool last, std::string& error) {
    const int frameSize = audio.context->frame_size > 0 ? audio.context->frame_size : kSamplesPerFrame;
    while (av_audio_fifo_size(pending.get()) >= frameSize || (last && av_audio_fifo_size(pending.get()) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(pending.get()));
        av_frame_unref(sound.get());
        sound->nb_samples = n;
        sound->format = audio.context->sample_fmt;
        sound->sample_rate = kSampleRate;
        if (av_channel_layout_copy(&sound->ch_layout, &audio.context->ch_layout) < 0 ||
            av_frame_get_buffer(sound.get(), 0) < 0 ||
            av_audio_fifo_read(pending.get(), reinterpret_cast<void**>(sound->data), n) != n) {
            error = "out of memory";
            return false;
        }
        sound->pts = samplesSent;
        samplesSent += n;
        if (!Send(audio, sound.get(), error)) return false;
    }
    return true;
}

bool VideoFile::WriteFrame(std::span<const uint32_t> argb, std::span<const float> stereo, std::string& error) {
    Impl& m = *impl_;
    if (argb.size() != size_t(m.settings.width) * size_t(m.settings.height) ||
        stereo.size() != size_t(kSamplesPerFrame) * kChannels) {
        error = "a frame of the wrong size";
        return false;
    }
    auto start = std::chrono::steady_clock::now();
    if (av_frame_make_writable(m.picture.get()) < 0) {
        error = "out of memory";
        return false;
    }
    if (m.Lossless()) {
        m.Scale(argb, reinterpret_cast<uint32_t*>(m.picture->data[0]), m.picture->linesize[0] / 4);
    } else {
        m.toYuv->Convert(argb, *m.picture);
    }
    m.picture->pts = m.frames;
    m.costs.scaleAndConvert += SecondsSince(start);

    start = std::chrono::steady_clock::now();
    bool ok = m.Send(m.video, m.picture.get(), error);
    // The sound, in the encoder's own layout.
    if (ok && m.Lossless()) {
        m.pcm.resize(stereo.size());
        sound::output::ToPcm16(stereo, m.pcm);
        void* data[1] = {m.pcm.data()};
        ok = av_audio_fifo_write(m.pending.get(), data, kSamplesPerFrame) == kSamplesPerFrame;
    } else if (ok) {
        std::array<float, kSamplesPerFrame> left{}, right{};
        for (int i = 0; i < kSamplesPerFrame; ++i) {
            left[size_t(i)] = std::clamp(stereo[size_t(2 * i)], -1.0f, 1.0f);
            right[size_t(i)] = std::clamp(stereo[size_t(2 * i + 1)], -1.0f, 1.0f);
        }
        void* data[2] = {left.data(), right.data()};
        ok = av_audio_fifo_write(m.pending.get(), data, kSamplesPerFrame) == kSamplesPerFrame;
    }
    if (!ok && error.empty()) error = "out of memory";
    ok = ok && m.SendSound(false, error);
    m.costs.encode += SecondsSince(start);
    if (ok) ++m.frames;
    return ok;
}

bool VideoFile::Finish(std::span<const Chapter> chapters, std::string& error) {
    Impl& m = *impl_;
    if (!m.SendSound(true, error) || !m.Send(m.video, nullptr, error) || !m.Send(m.audio, nullptr, error))
        return false;
    if (!SetChapters(m.format, chapters)) {
        error = "out of memory";
        return false;
    }
    int rc = av_write_trailer(m.format);
    if (rc < 0) {
        error = m.WriteError(rc);
        return false;
    }
    avio_flush(m.format->pb);
    if (m.format->pb->error < 0 || m.io.lastErrno) {
        error = m.WriteError(m.format->pb->error);
        return false;
    }
    return true;
}

}  // namespace app::video
