/*
 * Serves the embedded banner as a view of pixels decoded once.
 */
#include "resources/bitmap.h"

#include <vector>

#include "resources/embedded.h"
#include "resources/picture.h"

namespace resources {

Bitmap BitmapPixels(int id) {
    static const std::vector<uint32_t> bitmap138 =
        DecodeArgb(embedded::bitmap138(), kLauncherBitmapWidth, kLauncherBitmapHeight);
    if (id != kBitmapLauncher) return {};
    // The span points into the static vector, so it outlives the call.
    return {kLauncherBitmapWidth, kLauncherBitmapHeight, bitmap138};
}

}  // namespace resources
