#include "sound/heap_usage.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define NB_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NB_HEAP_FROM_SANITIZER 1
#endif
#endif

#if defined(NB_HEAP_FROM_SANITIZER)
// The sanitizer's allocator replaces the C library's, whose own figures then
// stay at nothing; it keeps its count in this function of its public interface.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace sound {

uint64_t HeapBytesInUse() {
#if defined(NB_HEAP_FROM_SANITIZER)
    return uint64_t(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    // Every arena's chunks in use, and the large blocks the C library maps
    // for itself (sample data of any size goes there).
    const struct mallinfo2 info = ::mallinfo2();
    return uint64_t(info.uordblks) + uint64_t(info.hblkhd);
#elif defined(__EMSCRIPTEN__)
    const struct mallinfo info = ::mallinfo();
    return uint64_t(info.uordblks) + uint64_t(info.hblkhd);
#else
    return 0;
#endif
}

}  // namespace sound
