// The desktop's font lookup: fontconfig picks the installed face that best
// stands for the name (a metric-compatible stand-in where the named face
// itself is missing).
#include <fontconfig/fontconfig.h>

#include <cstdlib>

#include "graphics/font_lookup.h"

namespace graphics {
namespace {

bool InitFontconfig() {
    // Its configuration lives until FcFini, which must come at the very end,
    // once no face will be looked up again.
    static const bool ready = [] {
        if (!FcInit()) return false;
        std::atexit([] { FcFini(); });
        return true;
    }();
    return ready;
}

}  // namespace

bool FindFontFile(const FontDescription& d, FontFile& file) {
    if (!InitFontconfig()) return false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(d.face.c_str()));
    if (!pattern) return false;
    FcPatternAddInteger(pattern, FC_WEIGHT, d.weight >= kBoldWeight ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, d.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* path = nullptr;
    int index = 0, slant = FC_SLANT_ROMAN;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (ok) {
        file.path = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) file.index = index;
        if (FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch)
            file.italicFace = slant != FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
    return ok;
}

}  // namespace graphics
