/*
 * Makes text fit for a terminal by walking it once, byte by byte. Plain ASCII is copied, control
 * bytes become escapes, and from 0x80 up PrintableCharacterLength decides whether a whole
 * character is copied or one byte goes to Octal.
 */
#include "printable.h"

#include <cstdint>

namespace nbtool {
namespace {

// Writes three digits even for small values, so a digit that follows in the text can't be read as
// part of the escape: 0x1B gives \033.
void Octal(std::string& out, uint8_t byte) {
    out += '\\';
    out += char('0' + (byte >> 6));
    out += char('0' + ((byte >> 3) & 7));
    out += char('0' + (byte & 7));
}

// The length of the well-formed UTF-8 character at the start of `text` whose
// code point is printable (U+00A0 and above), or 0.
size_t PrintableCharacterLength(std::string_view text) {
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(0);
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || text.size() < length) return 0;
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    // Rejects overlong forms, indexed by length: E0 80 AF decodes to 0x2F, below the 0x800 that
    // three bytes need.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return code >= 0xA0 ? length : 0;
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t c = uint8_t(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (size_t length = PrintableCharacterLength(text.substr(i))) {
                out.append(text.substr(i, length));
                i += length;
                continue;
            }
            // Only this byte is escaped; the scan resumes at the next one, so ASCII after a broken
            // sequence still shows.
            Octal(out, c);
            ++i;
            continue;
        }
        switch (c) {
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\v': out += "\\v"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: Octal(out, c); break;
        }
        ++i;
    }
    return out;
}

}  // namespace nbtool
