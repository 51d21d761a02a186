// The part of the limiter's clock that differs between the desktop and the
// page: how to wait. The counters are SDL's on both (platform.cpp); each
// host file gives only its sleep.
#pragma once

#include "app/platform/platform.h"

namespace app::platform {

// The SDL performance counter and tick count, with `sleep` as the wait.
LimiterClock SdlClock(std::function<void(uint32_t us)> sleep);

}  // namespace app::platform
