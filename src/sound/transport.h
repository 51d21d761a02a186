// How the mix reaches the ears when the platform brings a way of its own
// (the page's audio worklet) instead of SDL's audio device, and the one rule
// that keeps an output in real time without a sound card's clock. Header-only
// and free of the output's internals, so that the platform layer, which
// knows nothing else of sound, can name it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace sound {

// The output's mixer as a transport sees it: each call renders the next
// frames of the mix, interleaved stereo, into the whole of `interleaved`
// (its size is even), on the caller's thread. Nothing else of the output is
// reachable through it.
struct MixSource {
    void (*render)(void* mixer, std::span<float> interleaved) = nullptr;
    void* mixer = nullptr;

    void Render(std::span<float> interleaved) const { render(mixer, interleaved); }
};

// A platform's own way of playing the mix. It asks `source` for frames
// whenever it wants them, from the output's own thread (a transport exists
// only where the program has one thread, so no lock stands between it and
// the output's other calls), and never once it is destroyed.
class Transport {
public:
    virtual ~Transport() = default;
    // Starts carrying the mix at `rate` Hz. False when this platform cannot
    // carry it after all (the transport has said why in the log): the output
    // then opens SDL's audio device instead.
    virtual bool Open(int rate, MixSource source) = 0;
};

// Makes the platform's transport; null means none.
using TransportFactory = std::unique_ptr<Transport> (*)();

// Real time without a sound card: an output that must mix as fast as a
// device would play, but has only a clock to go by, counts the frames it has
// mixed since it started and mixes until that count reaches what the clock
// says is due. Sleeps and timers round and fire late; counting against the
// start keeps their error from adding up, so the songs keep the time a
// device would give them (SDL's dummy driver, which sums its sleeps, runs
// about 4 % fast).
class RealTimePace {
public:
    using Clock = std::chrono::steady_clock;

    RealTimePace(int rate, Clock::time_point start) : rate_(rate), start_(start) {}

    // When the count of frames mixed reaches `frames`, by the clock.
    Clock::time_point DueAt(uint64_t frames) const {
        return start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / rate_));
    }
    // The frames mixed by `now` if the output had kept time since its start.
    uint64_t DueBy(Clock::time_point now) const {
        if (now <= start_) return 0;
        return uint64_t(std::chrono::duration<double>(now - start_).count() * rate_);
    }

private:
    int rate_;
    Clock::time_point start_;
};

}  // namespace sound
