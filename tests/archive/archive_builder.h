// Small tools for tests: an MSB-first bit writer for hand-made packed streams,
// and a builder of RAR 2.x archives around given packed bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace testing_support {

class BitWriter {
public:
    // Appends the low `count` bits of `value`, most significant first.
    BitWriter& Bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bitCount_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (bitCount_ % 8));
            ++bitCount_;
        }
        return *this;
    }
    // Trailing zero bytes, so that the decoder's look-ahead stays on known data.
    std::vector<uint8_t> Finish(size_t padding = 8) const {
        std::vector<uint8_t> out = bytes_;
        out.resize(out.size() + padding, 0);
        return out;
    }
    size_t bitCount() const { return bitCount_; }

private:
    std::vector<uint8_t> bytes_;
    size_t bitCount_ = 0;
};

// An LZ-mode stream whose codes are trivial to write by hand: a table header
// giving every main symbol 9 bits, every distance slot 6 bits and every
// repeat-length slot 5 bits, so the code of symbol s is s itself.
class LzStream {
public:
    LzStream() { Header(); }
    void Header(bool delta = false) {
        w.Bits(0, 1).Bits(delta ? 1 : 0, 1);
        for (int i = 0; i < 19; ++i) w.Bits(5, 4);   // bit-length code: symbol i has code i (5 bits)
        for (int i = 0; i < 298; ++i) w.Bits(9, 5);
        for (int i = 0; i < 48; ++i) w.Bits(6, 5);
        for (int i = 0; i < 28; ++i) w.Bits(5, 5);
    }
    LzStream& Literal(uint8_t b) { return Main(b); }
    LzStream& Main(uint32_t symbol) { w.Bits(symbol, 9); return *this; }
    LzStream& Distance(uint32_t slot, uint32_t extra, int extraBits) {
        w.Bits(slot, 6).Bits(extra, extraBits);
        return *this;
    }
    LzStream& RepeatLength(uint32_t slot, uint32_t extra, int extraBits) {
        w.Bits(slot, 5).Bits(extra, extraBits);
        return *this;
    }
    LzStream& Raw(uint32_t value, int count) { w.Bits(value, count); return *this; }
    // Long match: length slot (symbol 270 + slot), then distance slot.
    LzStream& LongMatch(uint32_t lengthSlot, uint32_t lengthExtra, int lengthBits, uint32_t distSlot,
                        uint32_t distExtra, int distBits) {
        Main(270 + lengthSlot).Raw(lengthExtra, lengthBits);
        return Distance(distSlot, distExtra, distBits);
    }
    std::vector<uint8_t> Finish() const { return w.Finish(); }

    BitWriter w;
};

struct Member {
    std::string name;
    std::vector<uint8_t> packed;
    uint32_t unpackedSize = 0;
    uint8_t method = archive::kMethodStored;
    uint16_t flags = archive::kLongBlock;
    uint8_t version = 20;
    uint32_t crc = 0;
    std::vector<uint8_t> afterName;   // bytes between the name and the data (a file comment)
    uint16_t nameSizeOverride = 0;    // nonzero: written as nameSize instead of the real length
    uint8_t hostOs = 0;               // 0 MS-DOS, 3 Unix (whose attributes are a file mode)
    uint32_t fileTime = 0;            // DOS date and time
    uint32_t attributes = 0x20;
};

inline void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline Member Stored(std::string name, const std::string& text) {
    Member m;
    m.name = std::move(name);
    m.packed.assign(text.begin(), text.end());
    m.unpackedSize = uint32_t(text.size());
    m.crc = archive::Crc32(m.packed);
    return m;
}

inline Member Packed(std::string name, std::vector<uint8_t> packed, uint32_t unpackedSize, uint16_t extraFlags = 0) {
    Member m;
    m.name = std::move(name);
    m.packed = std::move(packed);
    m.unpackedSize = unpackedSize;
    m.method = 0x33;
    m.flags = uint16_t(archive::kLongBlock | extraFlags);
    return m;
}

inline void AppendFileBlock(std::vector<uint8_t>& out, const Member& m) {
    uint16_t nameSize = m.nameSizeOverride ? m.nameSizeOverride : uint16_t(m.name.size());
    PutLe(out, 0, 2);      // headCrc: not checked by the reader
    out.push_back(archive::kFileBlock);
    PutLe(out, m.flags, 2);
    PutLe(out, uint32_t(32 + m.name.size() + m.afterName.size()), 2);
    PutLe(out, uint32_t(m.packed.size()), 4);
    PutLe(out, m.unpackedSize, 4);
    out.push_back(m.hostOs);
    PutLe(out, m.crc, 4);
    PutLe(out, m.fileTime, 4);
    out.push_back(m.version);
    out.push_back(m.method);
    PutLe(out, nameSize, 2);
    PutLe(out, m.attributes, 4);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), m.afterName.begin(), m.afterName.end());
    out.insert(out.end(), m.packed.begin(), m.packed.end());
}

// A block of another type carrying `data` as long-block data.
inline void AppendOtherBlock(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& data) {
    PutLe(out, 0, 2);
    out.push_back(type);
    PutLe(out, archive::kLongBlock, 2);
    PutLe(out, 11, 2);
    PutLe(out, uint32_t(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
}

inline std::vector<uint8_t> ArchiveStart(uint16_t mainFlags = 0, bool alternativeMarker = false) {
    std::vector<uint8_t> out;
    if (alternativeMarker) {
        std::string m = "Ombrel!";
        out.assign(m.begin(), m.end());
    } else {
        out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    }
    PutLe(out, 0, 2);
    out.push_back(0x73);
    PutLe(out, mainFlags, 2);
    PutLe(out, 13, 2);
    PutLe(out, 0, 6);
    return out;
}

inline std::vector<uint8_t> MakeArchive(const std::vector<Member>& members, uint16_t mainFlags = 0) {
    std::vector<uint8_t> out = ArchiveStart(mainFlags);
    for (const Member& m : members) AppendFileBlock(out, m);
    return out;
}

struct Extracted {
    int result = 0;
    std::vector<uint8_t> bytes;
    bool nullOnFailure = true;
};

inline Extracted ExtractFrom(const std::vector<uint8_t>& archiveBytes, const char* name,
                             const char* password = nullptr) {
    unsigned char* data = nullptr;
    uint32_t size = 0;
    Extracted e;
    e.result = archive::ExtractMemberFromMemory(&data, &size, name, archiveBytes, password);
    if (data) e.bytes.assign(data, data + size);
    e.nullOnFailure = e.result == 1 || (data == nullptr && size == 0);
    std::free(data);
    return e;
}

}  // namespace testing_support
