// The browser's font lookup: there is no fontconfig and no installed face,
// so every face is Liberation Sans (metric-compatible with Arial), which the
// page fetches beside the program and puts into the in-memory file system.
// A bold request gets the regular face emboldened by the rasteriser.
#include <sys/stat.h>

#include "graphics/font_lookup.h"

namespace graphics {

namespace {
constexpr const char* kBundledFace = "/fonts/LiberationSans-Regular.ttf";
}  // namespace

bool FindFontFile(const FontDescription& /*d: one face stands for every name*/, FontFile& file) {
    struct stat info {};
    if (stat(kBundledFace, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    file.path = kBundledFace;
    file.index = 0;
    file.italicFace = false;
    file.emboldenForBold = true;
    return true;
}

}  // namespace graphics
