// The browser's end of the worklet transport: the page's script
// (audio_worklet.js, linked as a JavaScript library) owns the audio context,
// the worklet and the gestures that turn sound back on, and calls Pump on
// the page's thread (a timer, and each block the worklet has played); Pump
// asks WorkletFeed what is due and has the mixer render it.
#include "app/web/audio_worklet.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "app/web/worklet_feed.h"
#include "log/log.h"

extern "C" {
// audio_worklet.js. Open returns the page's number for the output (0: no
// AudioWorklet in this browser); `pump` is called with `self` until Close.
int nb_worklet_open(int rate, int blockFrames, int defaultQueueMs, void (*pump)(void*), void* self);
void nb_worklet_close(int id);
int nb_worklet_queue_ms(int id);
int nb_worklet_playing(int id);
uint32_t nb_worklet_queue(int id);
double nb_worklet_played(int id);
void nb_worklet_post(int id, const float* interleaved, int frames);
void nb_worklet_mixed(int id, double sent, double letGo);
}

namespace app::web {
namespace {

class WorkletTransport final : public sound::Transport {
public:
    ~WorkletTransport() override {
        if (id_ != 0) nb_worklet_close(id_);
    }

    bool Open(int rate, sound::MixSource source) override {
        source_ = source;
        id_ = nb_worklet_open(rate, int(kWorkletBlockFrames), int(kWorkletQueueMs), &WorkletTransport::PumpOf, this);
        if (id_ == 0) {
            logging::Log("Output::Worklet:unavailable(no AudioWorklet in this browser; SDL's audio node plays on the page's thread)");
            return false;
        }
        const int queueMs = nb_worklet_queue_ms(id_);
        feed_.emplace(rate, WorkletQueueBlocks(rate, uint32_t(queueMs)));
        logging::Log("Output::Worklet(%d Hz, %d blocks of %d frames queued)", rate, int(feed_->QueueBlocks()),
                     int(kWorkletBlockFrames));
        return true;
    }

private:
    static void PumpOf(void* self) { static_cast<WorkletTransport*>(self)->Pump(); }

    void Pump() {
        if (!feed_) return;
        const FeedStep step = feed_->Look(WorkletFeed::Clock::now(), nb_worklet_playing(id_) != 0,
                                          nb_worklet_queue(id_), uint64_t(nb_worklet_played(id_)));
        uint64_t sent = 0, letGo = 0;   // frames the mixer rendered, as the page's figures count them
        for (uint32_t i = 0; i < step.sendBlocks; ++i) {
            source_.Render(block_);
            nb_worklet_post(id_, block_.data(), int(kWorkletBlockFrames));
            sent += kWorkletBlockFrames;
        }
        for (uint64_t left = step.discardFrames; left > 0;) {
            const uint64_t frames = std::min<uint64_t>(left, kWorkletBlockFrames);
            source_.Render(std::span<float>(block_).first(size_t(2 * frames)));
            left -= frames;
            letGo += frames;
        }
        if (sent > 0 || letGo > 0) nb_worklet_mixed(id_, double(sent), double(letGo));
    }

    int id_ = 0;
    sound::MixSource source_;
    std::optional<WorkletFeed> feed_;
    std::array<float, 2 * kWorkletBlockFrames> block_{};
};

}  // namespace

std::unique_ptr<sound::Transport> MakeWorkletTransport() { return std::make_unique<WorkletTransport>(); }

}  // namespace app::web
