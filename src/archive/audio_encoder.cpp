// The predictor here must stay step for step the decoder's: any difference
// shows up as wrong bytes only after the weights first move.
#include "audio_encoder.h"

#include <cstdlib>

namespace archive::pack {

uint8_t EncodeAudioByte(AudioChannel& c, int32_t& neighbourDelta, uint8_t byte) {
    auto& w = c.weights;
    auto& h = c.hist;
    auto& e = c.errorSums;

    ++c.sampleCount;
    h[3] = h[2];
    h[2] = h[1];
    h[1] = c.prevDelta - h[0];
    h[0] = c.prevDelta;

    int32_t prediction =
        ((8 * c.prevValue + w[0] * h[0] + w[1] * h[1] + w[2] * h[2] + w[3] * h[3] + w[4] * neighbourDelta) >> 3) &
        0xFF;
    // The decoder outputs the low byte of prediction - symbol.
    uint32_t symbol = uint32_t(prediction - byte) & 0xFF;
    int32_t value = prediction - int32_t(symbol);

    int32_t d = int32_t(int8_t(uint8_t(symbol))) * 8;
    e[0] += uint32_t(std::abs(d));
    e[1] += uint32_t(std::abs(d - h[0]));
    e[2] += uint32_t(std::abs(d + h[0]));
    e[3] += uint32_t(std::abs(d - h[1]));
    e[4] += uint32_t(std::abs(d + h[1]));
    e[5] += uint32_t(std::abs(d - h[2]));
    e[6] += uint32_t(std::abs(d + h[2]));
    e[7] += uint32_t(std::abs(d - h[3]));
    e[8] += uint32_t(std::abs(d + h[3]));
    e[9] += uint32_t(std::abs(d - neighbourDelta));
    e[10] += uint32_t(std::abs(d + neighbourDelta));

    int32_t delta = int8_t(uint8_t(value - c.prevValue));
    c.prevDelta = delta;
    neighbourDelta = delta;
    c.prevValue = value;

    if ((c.sampleCount & 31) == 0) {
        uint32_t best = 0;
        for (uint32_t i = 1; i < 11; ++i)
            if (e[i] < e[best]) best = i;
        e = {};
        if (best != 0) {
            int32_t& weight = w[(best - 1) / 2];
            bool lower = (best & 1) != 0;
            if (lower && weight >= -16) --weight;
            if (!lower && weight < 16) ++weight;
        }
    }
    return uint8_t(symbol);
}

}  // namespace archive::pack
