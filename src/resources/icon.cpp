/*
 * Serves the embedded icon from pixels decoded on the first call, whatever id that call asks for.
 */
#include "resources/icon.h"

#include <vector>

#include "resources/embedded.h"
#include "resources/picture.h"

namespace resources {

std::span<const uint32_t> IconPixels(int id) {
    static const std::vector<uint32_t> icon135 = DecodeArgb(embedded::icon135(), kIconSize, kIconSize);
    if (id == kIconMain) return icon135;
    return {};
}

}  // namespace resources
