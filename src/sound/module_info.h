// What tools ask of a module without playing it through the disk: what the
// file says about itself, and the conversion of a rendered mix to 16-bit PCM.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sound::output {

// What a module file says about itself, for tools.
struct ModuleInfo {
    std::string format;       // e.g. "xm" and its long name
    std::string formatName;
    std::string container;    // e.g. "MO3", empty when none
    std::string originalFormat;       // the song's format inside a container, e.g. "xm"; else empty
    std::string originalFormatName;
    std::string title;
    double seconds = 0.0;
    int channels = 0;
    int orders = 0;
    int patterns = 0;
    int instruments = 0;
    int samples = 0;
};
bool DescribeModule(std::span<const uint8_t> data, ModuleInfo& info);

// Converts a float mix to 16-bit PCM, clipping at full scale.
void ToPcm16(std::span<const float> in, std::span<int16_t> out);

}  // namespace sound::output
