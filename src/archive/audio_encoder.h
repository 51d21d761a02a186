// The writer's half of audio mode: the same adaptive predictor the decoder
// runs, used to find the symbol that makes the decoder produce each byte.
#pragma once

#include <array>
#include <cstdint>

#include "archive/format.h"

namespace archive::pack {

// The predictor state the decoder keeps for audio mode, mirrored.
struct AudioState {
    std::array<AudioChannel, kMaxChannels> channels{};
    int32_t channelIndex = 0;
    int32_t neighbourDelta = 0;
};

// The symbol that makes the decoder's predictor on channel `c` yield `byte`;
// `c` and `neighbourDelta` move on exactly as the decoder's do.
uint8_t EncodeAudioByte(AudioChannel& c, int32_t& neighbourDelta, uint8_t byte);

}  // namespace archive::pack
