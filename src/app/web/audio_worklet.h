// The page's own sound transport (only in the browser build): an
// AudioWorklet that plays, on the browser's audio thread, the blocks the
// mixer renders on the page's thread (src/app/web/audio_worklet.js).
#pragma once

#include <memory>

#include "sound/transport.h"

namespace app::web {

// A sound::TransportFactory. Its Open says no, with one log line, where the
// browser has no AudioWorklet: the output then takes SDL's audio node.
std::unique_ptr<sound::Transport> MakeWorkletTransport();

}  // namespace app::web
