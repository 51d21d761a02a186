// For the tests of the sound system and of what stands on it: the output
// itself, to end a track, start or stop the output, or mix through helpers
// that take an Output, without a transport button's frame.
#pragma once

#include "sound/output.h"
#include "sound/sound_system.h"

namespace sound {

struct SoundSystemTesting {
    static output::Output& Output(SoundSystem& system) { return system.output_; }
};

}  // namespace sound
