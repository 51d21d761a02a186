// The writer runs the decoder's own predictor, so the two cannot drift apart.
#include "archive/audio_encoder.h"

#include "archive/audio_predictor.h"

namespace archive::pack {

uint8_t EncodeAudioByte(AudioChannel& c, int32_t& neighbourDelta, uint8_t byte) {
    int32_t prediction = PredictNextValue(c, neighbourDelta);
    // The decoder outputs the low byte of prediction - symbol.
    uint32_t symbol = uint32_t(prediction - byte) & 0xFF;
    TakeAudioError(c, neighbourDelta, prediction, symbol);
    return uint8_t(symbol);
}

}  // namespace archive::pack
