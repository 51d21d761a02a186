// libFuzzer target: arbitrary bytes packed with options taken from the
// input's first byte, then read back with the reader, must come back exactly.
// The bytes are split into up to three members so that solid streams carry
// state from one member to the next.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/writer.h"

namespace {

archive::PackOptions OptionsFrom(uint8_t choice) {
    archive::PackOptions options;
    const archive::PackMethod methods[] = {archive::PackMethod::Store, archive::PackMethod::Fast,
                                           archive::PackMethod::Best, archive::PackMethod::Best};
    options.method = methods[choice & 3];
    options.solid = choice & 4;
    options.alternativeMarker = choice & 8;
    if (choice & 16) options.password = "fuzz password";
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const archive::PackOptions options = OptionsFrom(data[0]);
    std::span<const uint8_t> rest(data + 3, size - 3);
    // Two cut points from bytes 1 and 2, scaled to the rest.
    size_t cuts[2] = {rest.size() * data[1] / 255, rest.size() * data[2] / 255};
    std::sort(std::begin(cuts), std::end(cuts));
    std::vector<archive::PackMember> members(3);
    const size_t bounds[4] = {0, cuts[0], cuts[1], rest.size()};
    for (size_t i = 0; i < 3; ++i) {
        members[i].name = "member" + std::to_string(i);
        members[i].data.assign(rest.begin() + ptrdiff_t(bounds[i]), rest.begin() + ptrdiff_t(bounds[i + 1]));
    }

    std::vector<uint8_t> packed;
    if (!archive::PackArchive(members, options, packed).ok()) std::abort();
    const char* password = options.password.empty() ? nullptr : options.password.c_str();
    for (const archive::PackMember& member : members) {
        unsigned char* out = nullptr;
        uint32_t outSize = 0;
        if (archive::ExtractMemberFromMemory(&out, &outSize, member.name.c_str(), packed, password) != 1) std::abort();
        bool same = outSize == member.data.size() && (outSize == 0 || std::memcmp(out, member.data.data(), outSize) == 0);
        std::free(out);
        if (!same) std::abort();
    }
    return 0;
}
