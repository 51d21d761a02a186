// The audio callback must never allocate: counts every operator new made
// while real modules are mixed (libopenmpt's own C++ allocations included,
// since the replacement below serves the whole process).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "sound/output.h"
#include "sound/sound_system.h"
#include "test_support.h"

// AddressSanitizer brings its own operator new; counting is left to the
// plain build there.
#if defined(__SANITIZE_ADDRESS__)
#define NB_COUNT_ALLOCATIONS 0
#else
#define NB_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

#if NB_COUNT_ALLOCATIONS
void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

TEST(SoundRealtime, MixingRealModulesAllocatesNothing) {
    if (!NB_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are counted in the build without sanitizers";
    for (const char* name : {"QD-ANOTH.mo3", "dannyelf_ll.mo3", "gd-giirm.s3m"}) {
        SCOPED_TRACE(name);
        sound::output::Output out;
        ASSERT_TRUE(out.OpenOffline(44100, sound::output::kDevice3D));
        sound::ApplyReverb(out, sound::kCaveReverb);
        auto bytes = soundtest::ReadFixture(name);
        gAllocations = 0;
        gCounting = true;
        auto h = out.LoadModule(bytes, sound::kMusicFlagsReverb);
        gCounting = false;
        ASSERT_NE(h, 0u);
        ASSERT_GT(gAllocations.load(), 0) << "the count sees libopenmpt's allocations";
        out.Start();
        out.Play(h);
        std::vector<float> block(2 * 512);
        out.Render(block);
        gAllocations = 0;
        gCounting = true;
        for (int i = 0; i < 20 * 44100 / 512; ++i) {   // 20 seconds in callback-sized blocks
            out.Render(block);
            if (i == 500) {
                gCounting = false;
                out.Stop();   // a pause and a volume change on the way
                out.SetVolume(40);
                gCounting = true;
            }
            if (i == 520) {
                gCounting = false;
                out.Start();
                gCounting = true;
            }
        }
        gCounting = false;
        EXPECT_EQ(gAllocations.load(), 0);
        EXPECT_TRUE(out.IsActive(h));
    }
}

}  // namespace
