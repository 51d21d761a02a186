// The sound choices, in their one home: which device, which mixing rate,
// and whether the music plays in the reverb's room, with the bounds and the
// defaults the output, the setup dialog and the tools all take. Plain values
// and nothing else, so that the setup dialogs may name them without seeing
// the output (the header-only library nb_sound_choices).
#pragma once

#include <cstdint>

namespace sound {

// The output's open flag for 3D support, which the reverb needs.
inline constexpr uint32_t kDevice3D = 0x4;
// The reverb choice ("EAX" in the setup dialog) is that flag: the output is
// opened with 3D support and the music sent through the cave.
inline constexpr uint32_t kSoundFlagReverb = kDevice3D;

// The mixing rates the output opens at, in Hz, and so the rates the setup
// dialog takes typed and `nbtool render --rate` takes. Below 8 kHz the
// module's treble is gone; above 192 kHz no sound card plays.
inline constexpr int32_t kMinRate = 8000;
inline constexpr int32_t kMaxRate = 192000;
// The rate when none is chosen (the dialog's default and its answer to a
// rate it cannot take, the tools' default): 44.1 kHz, which every output
// device takes and the modules are written for.
inline constexpr int32_t kDefaultMixRate = 44100;

// The device number meaning "the system's default output".
inline constexpr int32_t kDefaultDevice = 0;

// What the setup dialog chooses for the sound, as start-up hands it to the
// sound system.
struct SoundChoices {
    int32_t device = kDefaultDevice;   // -1 or 0: the default device; n: entry n of the device list
    int32_t mixRate = kDefaultMixRate;
    uint32_t flags = 0;                // 0, or kSoundFlagReverb

    bool operator==(const SoundChoices&) const = default;
};

}  // namespace sound
