// The silent output: mixes in real time on a thread of its own, paced by the
// steady clock against the count of frames mixed (sound/transport.h's
// RealTimePace, so the pace never drifts, whatever the sleeps round to), and
// discards what it mixes.
#include <algorithm>
#include <chrono>
#include <vector>

#include "sound/output_impl.h"
#include "sound/transport.h"

namespace sound::output::silent {
namespace {

void Run(Impl& impl, SilentOutput& silent) {
    // Blocks as a device would ask for them.
    const size_t frames = BlockFrames(impl.rate, impl.host);
    std::vector<float> block(2 * frames);
    const RealTimePace pace(impl.rate, RealTimePace::Clock::now());
    uint64_t mixed = 0;
    while (!silent.quit.load(std::memory_order_acquire)) {
        {
            std::lock_guard<std::mutex> hold(silent.lock);
            impl.Mix(block.data(), frames);
        }
        mixed += frames;
        std::this_thread::sleep_until(pace.DueAt(mixed));
    }
}

}  // namespace

bool Start(Impl& impl) {
    impl.silent = std::make_unique<SilentOutput>();
    SilentOutput& silent = *impl.silent;
    silent.thread = std::thread([&impl, &silent] { Run(impl, silent); });
    return true;
}

void Stop(Impl& impl) {
    if (!impl.silent) return;
    impl.silent->quit.store(true, std::memory_order_release);
    if (impl.silent->thread.joinable()) impl.silent->thread.join();
    impl.silent.reset();
}

}  // namespace sound::output::silent
