// Byte order, in one place. The archive format, WAV files, XM modules and
// test fixtures are little-endian; PNG and JPEG headers are big-endian. Each
// helper reads or writes through a byte pointer, so unaligned data is fine
// and the host's own order never matters.
#pragma once

#include <cstdint>
#include <vector>

namespace archive {

inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t LoadBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t LoadBe32(const uint8_t* p) { return uint32_t(LoadBe16(p)) << 16 | LoadBe16(p + 2); }

inline void StoreLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    StoreLe16(p, v);
    StoreLe16(p + 2, v >> 16);
}

// Appending forms, for headers built field by field.
inline void AppendLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
    AppendLe16(out, v);
    AppendLe16(out, v >> 16);
}

}  // namespace archive
