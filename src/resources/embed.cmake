# Writes the bytes of INPUT as a C++ array: resources::embedded::SYMBOL().
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// Made at build time from ${name}; do not edit.
#include \"resources/embedded.h\"

namespace resources::embedded {

std::span<const uint8_t> ${SYMBOL}() {
    static const uint8_t bytes[] = {${bytes}};
    return bytes;
}

}  // namespace resources::embedded
")
