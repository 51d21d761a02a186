// How many bytes the process's heap hands out right now, for telling what a
// load kept: the figure after it less the figure before it.
#pragma once

#include <cstdint>

namespace sound {

// The bytes allocated and not yet freed, by every thread, in the allocator
// this build runs on (the C library's, or the sanitizer's in a sanitized
// build). 0 where no allocator can tell.
uint64_t HeapBytesInUse();

}  // namespace sound
