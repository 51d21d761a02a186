// Module info and PCM conversion for the tools, over libopenmpt.
#include "sound/module_info.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>

#include "sound/output_impl.h"

namespace sound::output {
namespace {

// Copies the text into a std::string because libopenmpt allocates it for the caller, who must hand
// it back through openmpt_free_string; a null result becomes an empty string.
std::string Metadata(openmpt_module* module, const char* key) {
    const char* text = openmpt_module_get_metadata(module, key);
    if (!text) return {};
    std::string result = text;
    openmpt_free_string(text);
    return result;
}

}  // namespace

// Nothing is written to `info` until the module exists, so a false return leaves it as it was.
bool DescribeModule(std::span<const uint8_t> data, ModuleInfo& info) {
    ModulePtr module = CreateModule(data);
    if (!module) return false;
    openmpt_module* m = module.get();
    info.format = Metadata(m, "type");
    info.formatName = Metadata(m, "type_long");
    info.container = Metadata(m, "container");
    info.originalFormat = Metadata(m, "originaltype");
    info.originalFormatName = Metadata(m, "originaltype_long");
    info.title = Metadata(m, "title");
    info.seconds = openmpt_module_get_duration_seconds(m);
    info.channels = openmpt_module_get_num_channels(m);
    info.orders = openmpt_module_get_num_orders(m);
    info.patterns = openmpt_module_get_num_patterns(m);
    info.instruments = openmpt_module_get_num_instruments(m);
    info.samples = openmpt_module_get_num_samples(m);
    return true;
}

// Converts only as many samples as the shorter span holds; any rest of `out` keeps its old
// contents.
void ToPcm16(std::span<const float> in, std::span<int16_t> out) {
    size_t n = std::min(in.size(), out.size());
    for (size_t i = 0; i < n; ++i) {
        // Clamping first keeps the product within int16_t: 1.5 becomes 32767, -1.0 becomes -32767,
        // and 0.5 gives 16383.5, which lround takes to 16384.
        float v = std::clamp(in[i], -1.0f, 1.0f) * 32767.0f;
        out[i] = int16_t(std::lround(v));
    }
}

}  // namespace sound::output
