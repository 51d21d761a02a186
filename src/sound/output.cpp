// The sound output's main-thread side: opening and closing, the module slots
// and their handles, and every operation of Output, over libopenmpt. Each
// operation that touches what the mixer reads holds the device lock; the
// mixing itself is in output_mixer.cpp.
#include "sound/output.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "log/stage.h"
#include "sound/heap_usage.h"
#include "sound/output_impl.h"

namespace sound::output {

void ModuleDeleter::operator()(openmpt_module* module) const { openmpt_module_destroy(module); }

namespace {

// Starts, stops, restarts and pauses fade over 5 ms: too short to hear as a
// fade, long enough that the jump never clicks.
constexpr double kRampSeconds = 0.005;
// A handle is the slot number + 1 in its low bits and the slot's generation
// above them, so that a handle of a module since released never finds the
// module loaded into its slot after it.
constexpr uint32_t kSlotBits = 8;

Handle MakeHandle(size_t slot, uint32_t generation) {
    return (generation << kSlotBits) | uint32_t(slot + 1);
}

// The first song of the file, chosen explicitly rather than left to the
// library's default, which for some formats plays every subsong in turn.
// At its end the song stops dead; the mixer ramps the last note out itself
// (Impl::StartEndRamp), so the ending is the same whatever the library does.
void SelectFirstSong(openmpt_module* module) {
    openmpt_module_select_subsong(module, 0);
    openmpt_module_ctl_set_text(module, "play.at_end", "stop");
}

void ApplyFlags(openmpt_module* module, uint32_t flags) {
    // -1 is libopenmpt's default ramping, 0 turns it off.
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                    (flags & kMusicRamp) ? -1 : 0);
    openmpt_module_set_repeat_count(module, 0);
}

}  // namespace

namespace {

// The heap's bytes in use, as a stage of the loads' figures: the count walks
// the allocator's chunks where the C library keeps no running total.
uint64_t CountHeap() {
    const logging::StageScope stage(logging::Stage::HeapCount);
    return HeapBytesInUse();
}

}  // namespace

ModulePtr CreateModule(std::span<const uint8_t> data) {
    if (data.empty()) return nullptr;
    const logging::StageScope stage(logging::Stage::ModuleLoad);
    int error = 0;
    const char* message = nullptr;
    openmpt_module* module = openmpt_module_create_from_memory2(
        data.data(), data.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, &error,
        &message, nullptr);
    if (message) openmpt_free_string(message);
    if (module) SelectFirstSong(module);
    return ModulePtr(module);
}

Channel* Impl::Find(Handle h) const {
    size_t slot = size_t(h & ((1u << kSlotBits) - 1));
    if (slot == 0 || slot > channels.size()) return nullptr;
    Channel* ch = channels[slot - 1].get();
    return (ch && ch->generation == (h >> kSlotBits)) ? ch : nullptr;
}

// ---- Output -----------------------------------------------------------------

std::vector<std::string> DeviceDescriptions() { return device::Descriptions(); }

Output::Output(HostTraits host) : impl_(std::make_unique<Impl>()) { impl_->host = host; }

Output::~Output() { Free(); }

namespace {

void PrepareMixer(Impl& impl, int rate, uint32_t flags) {
    impl.rate = rate;
    impl.device3D = (flags & kDevice3D) != 0;
    impl.rampFrames = std::max(1, int(std::lround(rate * kRampSeconds)));
    for (auto* v : {&impl.mixL, &impl.mixR, &impl.sendL, &impl.sendR, &impl.chL, &impl.chR})
        v->assign(std::max(Impl::kBlock, size_t(impl.rampFrames)), 0.0f);
    impl.reverb.Prepare(rate);
    impl.reverbEnabled = false;
    impl.reverbIdleFrames = 0;
    impl.reverbTailFrames = 0;
    impl.running = false;
    impl.pauseRamp = 0;
    impl.volume = 100;
    impl.volumeTarget = impl.volumeGain = 1.0f;
}

bool RateAllowed(int rate) { return rate >= kMinRate && rate <= kMaxRate; }

}  // namespace

// About 12 ms at 44.1 kHz unless the platform says otherwise: short enough
// for the buttons to feel direct. A browser's audio node takes only powers of
// two and calls back on the page's one thread between the show's frames, so
// its platform asks for a block that outlasts a frame and its jitter.
uint16_t BlockFrames(int rate, const HostTraits& host) {
    if (host.blockFrames != 0) return host.blockFrames;
    return uint16_t(std::clamp(rate / 86, 256, 4096));
}

bool Output::Open(int deviceNumber, int mixRate, uint32_t flags) {
    if (impl_->open || !RateAllowed(mixRate)) return false;
    PrepareMixer(*impl_, mixRate, flags);
    const bool opened = deviceNumber == kSilentDevice ? silent::Start(*impl_) : device::OpenDevice(*impl_, deviceNumber, mixRate);
    if (!opened) return false;
    impl_->open = true;
    impl_->offline = false;
    return true;
}

bool Output::OpenOffline(int mixRate, uint32_t flags) {
    if (impl_->open || !RateAllowed(mixRate)) return false;
    PrepareMixer(*impl_, mixRate, flags);
    impl_->open = true;
    impl_->offline = true;
    return true;
}

void Output::Free() {
    if (!impl_->open) return;
    silent::Stop(*impl_);
    device::FadeOutBeforeClose(*impl_);   // the stop ramp plays out instead of being cut
    device::CloseDevice(*impl_);   // the callback has returned for good after this
    for (auto& ch : impl_->channels) ch.reset();
    impl_->open = false;
    impl_->offline = false;
    impl_->running = false;
}

bool Output::IsOpen() const { return impl_->open; }
int Output::MixRate() const { return impl_->open ? impl_->rate : 0; }

bool Output::SetReverbParameters(int /*environment*/, float volume, float decay, float damping) {
    if (!impl_->open || !impl_->device3D) return false;
    DeviceLock lock(*impl_);
    Reverb& r = impl_->reverb;
    r.SetParameters(decay < 0 ? r.decaySeconds() : decay, damping < 0 ? r.hfRatio() : damping,
                    volume < 0 ? r.wet() : volume);
    impl_->reverbEnabled = true;
    // The tail has fallen by 120 dB after twice the longer of its decay times.
    float longest = r.decaySeconds() * std::max(1.0f, r.hfRatio());
    impl_->reverbTailFrames = long(2.0f * longest * float(impl_->rate)) + long(Impl::kBlock);
    return true;
}

Handle Output::LoadModule(std::span<const uint8_t> data, uint32_t flags) {
    LoadCost cost;
    return LoadModuleWithin(data, flags, UINT64_MAX, cost);
}

Handle Output::LoadModuleWithin(std::span<const uint8_t> data, uint32_t flags, uint64_t allowance, LoadCost& cost) {
    cost = {};
    if (!impl_->open) return 0;
    const uint64_t heapBefore = CountHeap();
    ModulePtr module = CreateModule(data);
    if (!module) return 0;
    ApplyFlags(module.get(), flags);
    auto ch = std::make_unique<Channel>();
    ch->module = std::move(module);
    ch->flags = flags;
    ch->tailL.assign(size_t(impl_->rampFrames), 0.0f);
    ch->tailR.assign(size_t(impl_->rampFrames), 0.0f);
    ch->silentFrames = kFftSize;
    const uint64_t heapAfter = CountHeap();
    cost.bytes = heapAfter > heapBefore ? heapAfter - heapBefore : 0;
    if (cost.bytes > allowance) {
        cost.overAllowance = true;
        return 0;   // the module goes with `ch`, before the mixer ever sees it
    }
    DeviceLock lock(*impl_);
    for (size_t slot = 0; slot < impl_->channels.size(); ++slot) {
        if (impl_->channels[slot]) continue;
        uint32_t generation = impl_->nextGeneration++;
        if (impl_->nextGeneration >= (1u << (32 - kSlotBits))) impl_->nextGeneration = 1;
        ch->generation = generation;
        impl_->channels[slot] = std::move(ch);
        return MakeHandle(slot, generation);
    }
    return 0;
}

bool Output::Start() {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    impl_->running = true;
    return true;
}

bool Output::Stop() {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    impl_->running = false;
    return true;
}

bool Output::IsRunning() const {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    return impl_->running;
}

bool Output::SetVolume(int percent) {
    if (!impl_->open) return false;
    percent = std::clamp(percent, 0, 100);
    DeviceLock lock(*impl_);
    impl_->volume = percent;
    impl_->volumeTarget = float(percent) / 100.0f;
    return true;
}

int Output::Volume() const {
    if (!impl_->open) return 0;
    DeviceLock lock(*impl_);
    return impl_->volume;
}

bool Output::Play(Handle h) {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    Channel* ch = impl_->Find(h);
    if (!ch) return false;
    ch->playing = true;
    return true;
}

bool Output::PlayFromStart(Handle h, int32_t flags) {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    Channel* ch = impl_->Find(h);
    if (!ch) return false;
    impl_->RenderRestartTail(*ch);
    if (flags != kKeepFlags) {
        ch->flags = uint32_t(flags);
        ApplyFlags(ch->module.get(), ch->flags);
    }
    // Seeking by time replays the song's effects from the top, which resets
    // tempo, speed, global volume and every channel, and it also brings back
    // a song that has already ended.
    SelectFirstSong(ch->module.get());
    openmpt_module_set_position_seconds(ch->module.get(), 0.0);
    ch->ended = false;
    ch->ramp = 0;
    ch->playing = true;
    return true;
}

bool Output::StopChannel(Handle h) {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    Channel* ch = impl_->Find(h);
    if (!ch) return false;
    ch->playing = false;
    return true;
}

bool Output::IsActive(Handle h) const {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    const Channel* ch = impl_->Find(h);
    return ch && ch->playing && !ch->ended;
}

bool Output::GetFft512(Handle h, std::span<float, kFftBins> bins) const {
    if (!impl_->open) return false;
    std::array<float, kFftSize> samples;
    {
        DeviceLock lock(*impl_);
        const Channel* ch = impl_->Find(h);
        if (!ch) return false;
        // Oldest first: the ring's write position holds the oldest sample.
        size_t split = ch->ringPos;
        std::copy(ch->ring.begin() + split, ch->ring.end(), samples.begin());
        std::copy(ch->ring.begin(), ch->ring.begin() + split, samples.begin() + (kFftSize - split));
    }
    SpectrumOf(samples, bins);
    return true;
}

bool Output::GetPosition(Handle h, Position& position) const {
    if (!impl_->open) return false;
    DeviceLock lock(*impl_);
    const Channel* ch = impl_->Find(h);
    if (!ch) return false;
    position.order = openmpt_module_get_current_order(ch->module.get());
    position.row = openmpt_module_get_current_row(ch->module.get());
    position.seconds = openmpt_module_get_position_seconds(ch->module.get());
    position.length = openmpt_module_get_duration_seconds(ch->module.get());
    return true;
}

bool Output::Seek(Handle h, double seconds) {
    if (!impl_->open || !std::isfinite(seconds)) return false;
    // The callback is locked out while the module moves: libopenmpt's module
    // is not to be read and moved at once.
    DeviceLock lock(*impl_);
    Channel* ch = impl_->Find(h);
    if (!ch) return false;
    openmpt_module* module = ch->module.get();
    const double target = std::clamp(seconds, 0.0, std::max(0.0, openmpt_module_get_duration_seconds(module)));
    impl_->RenderRestartTail(*ch);
    openmpt_module_set_position_seconds(module, target);
    ch->ended = false;
    ch->ramp = 0;
    return true;
}

size_t Output::Render(std::span<float> interleaved) {
    if (!impl_->open || !impl_->offline) return 0;
    size_t frames = interleaved.size() / 2;
    impl_->Mix(interleaved.data(), frames);
    return frames;
}

}  // namespace sound::output
