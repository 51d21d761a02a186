// Finding one member of an archive and handing over its bytes.
#include "archive/reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/decompressor.h"

namespace archive {
namespace {

constexpr uint8_t kStandardMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kAlternativeMarker[7] = {'O', 'm', 'b', 'r', 'e', 'l', '!'};

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

template <size_t N>
void CopyTruncated(std::array<char, N>& to, const char* from) {
    to.fill(0);
    if (from != nullptr) std::strncpy(to.data(), from, N - 1);
}

}  // namespace

// ---- ArchiveInput --------------------------------------------------------

bool ArchiveInput::OpenFile(const char* path) {
    Close();
    file_.reset(std::fopen(path, "rb"));
    return file_ != nullptr;
}

void ArchiveInput::OpenMemory(std::span<const uint8_t> bytes) {
    Close();
    memory_ = bytes;
    inMemory_ = true;
}

void ArchiveInput::Close() {
    file_.reset();
    memory_ = {};
    inMemory_ = false;
    position_ = 0;
}

size_t ArchiveInput::Read(void* buffer, size_t count) {
    size_t got = 0;
    if (inMemory_) {
        if (position_ < int64_t(memory_.size())) {
            got = std::min(count, memory_.size() - size_t(position_));
            std::memcpy(buffer, memory_.data() + position_, got);
        }
    } else if (file_) {
        got = std::fread(buffer, 1, count, file_.get());
    }
    position_ += int64_t(got);
    return got;
}

void ArchiveInput::Seek(int64_t position) {
    if (position < 0) position = 0;
    if (file_) {
#if defined(_WIN32)
        _fseeki64(file_.get(), position, SEEK_SET);
#else
        fseeko(file_.get(), off_t(position), SEEK_SET);
#endif
    }
    position_ = position;
}

// ---- Headers -------------------------------------------------------------

BlockHeader DecodeBlockHeader(std::span<const uint8_t, kFileHeaderSize> raw) {
    const uint8_t* p = raw.data();
    BlockHeader h;
    h.headCrc = Le16(p);
    h.headType = p[2];
    h.flags = Le16(p + 3);
    h.headSize = Le16(p + 5);
    h.packedSize = Le32(p + 7);
    h.unpackedSize = Le32(p + 11);
    h.hostOs = p[15];
    h.fileCrc = Le32(p + 16);
    h.fileTime = Le32(p + 20);
    h.unpackVersion = p[24];
    h.method = p[25];
    h.nameSize = Le16(p + 26);
    h.attributes = Le32(p + 28);
    return h;
}

bool ReadMarkerAndMainHeader(ArchiveInput& archive, uint16_t& mainFlags, uint16_t& mainHeadSize) {
    uint8_t marker[7];
    if (archive.Read(marker, 7) < 7) return false;
    if (std::memcmp(marker, kStandardMarker, 7) != 0 && std::memcmp(marker, kAlternativeMarker, 7) != 0)
        return false;
    uint8_t main[kMainHeaderSize];
    if (archive.Read(main, kMainHeaderSize) < kMainHeaderSize) return false;
    mainFlags = Le16(main + 3);
    mainHeadSize = Le16(main + 5);
    return true;
}

bool ReadBlockHeader(ArchiveInput& archive, BlockHeader& header, int64_t& blockStart, int64_t& nextBlock) {
    blockStart = archive.Tell();
    std::array<uint8_t, kFileHeaderSize> raw{};   // a short read at the end leaves zeros
    if (archive.Read(raw.data(), raw.size()) == 0) return false;
    header = DecodeBlockHeader(raw);
    if (header.headSize < 7) return false;
    // 64-bit arithmetic: a huge data count points past the end of the file
    // instead of wrapping round to an earlier position.
    nextBlock = blockStart + header.headSize;
    if (header.flags & kLongBlock) nextBlock += header.packedSize;
    return nextBlock > blockStart;
}

// ---- ReaderState ----------------------------------------------------------

ReaderState::ReaderState() = default;

ReaderState::~ReaderState() {
    SecureZero(password.data(), password.size());
    SecureZero(cipher.cipherKeys.data(), sizeof cipher.cipherKeys);
    SecureZero(cipher.substTable.data(), sizeof cipher.substTable);
}

bool ReaderState::CheckMarker() { return ReadMarkerAndMainHeader(archive, mainFlags, mainHeadSize); }

// Moves to the next file block and reads its name; every other kind of
// block, sub-blocks included, is passed over with the data it announces.
bool ReaderState::NextFileHeader() {
    for (;;) {
        if (!ReadBlockHeader(archive, header, blockStart, nextBlock)) return false;
        if (header.headType == kFileBlock) break;
        archive.Seek(nextBlock);
    }
    lastBlockType = header.headType;
    // A name that does not fit in its own header makes the header malformed:
    // reading on would take packed data (or bytes past the file) for a name.
    if (size_t(header.headSize) < kFileHeaderSize + header.nameSize) return false;
    size_t length = std::min<size_t>(header.nameSize, kMaxPathLength);
    archive.Seek(blockStart + int64_t(kFileHeaderSize));
    size_t got = archive.Read(memberName.data(), length);
    memberName[got] = '\0';
    return true;
}

uint32_t ReaderState::ReadRaw(uint8_t* buffer, uint32_t count) {
    count = std::min(count, packedLeft);
    uint32_t got = uint32_t(archive.Read(buffer, count));
    packedLeft -= got;
    return got;
}

uint32_t ReaderState::ReadPackedData(uint8_t* buffer, uint32_t count) {
    if (count == 0 || !archive.IsOpen()) return 0;
    if (cryptVersion < 20) return ReadRaw(buffer, count);

    // Whole blocks are deciphered in place. The bytes past a short read at
    // the end of the data lie inside the requested span, which is a whole
    // number of blocks here.
    uint32_t whole = count & ~15u;
    uint32_t got = ReadRaw(buffer, whole);
    for (uint32_t offset = 0; offset < got; offset += 16)
        cipher.DecipherBlock(std::span<uint8_t, 16>(buffer + offset, 16));
    if (got < whole || whole == count) return got;

    // A request that ends inside a block (a stored member whose size is not a
    // multiple of 16): the whole block is read and deciphered aside, and only
    // the requested bytes are handed on.
    std::array<uint8_t, 16> scratch{};
    uint32_t tail = ReadRaw(scratch.data(), 16);
    if (tail == 0) return got;
    cipher.DecipherBlock(scratch);
    uint32_t wanted = std::min(count - whole, tail);
    std::memcpy(buffer + whole, scratch.data(), wanted);
    SecureZero(scratch.data(), scratch.size());
    return got + wanted;
}

void ReaderState::CopyStored() {
    if (!outputWanted) return;   // a solid stream does not pass through stored members
    *bytesWritten = ReadPackedData(destination.get(), header.unpackedSize);
}

bool ReaderState::ProcessMember() {
    if (header.unpackVersion < 13 || header.unpackVersion > 20) return false;
    bool compressed = header.method != kMethodStored;
    bool encrypted = (header.flags & kFileEncrypted) != 0;
    bool havePassword = password[0] != '\0';
    // Before version 20 the format used another compression and another
    // cipher, neither of which is decoded here: refuse rather than deliver
    // wrong bytes as if they were right.
    if (header.unpackVersion < 20 && (compressed || (encrypted && havePassword))) return false;

    if (encrypted && havePassword) {
        cryptVersion = header.unpackVersion;
        cipher.SetPasswordKeys(password.data());
    } else {
        cryptVersion = 0;
    }
    packedLeft = header.packedSize;
    // Packed data follows the whole header; file comments may sit between
    // the name and the data.
    archive.Seek(blockStart + header.headSize);

    if (!compressed) {
        CopyStored();
        return true;
    }
    if (!decompressor) {
        decompressor.reset(new (std::nothrow) Decompressor(*this));
        if (!decompressor) return false;
    }
    decompressor->bytesLeft = int32_t(header.unpackedSize);
    decompressor->DecompressMember(window.get());
    return true;
}

int ReaderState::Walk() {
    outputWanted = 0;
    if (!archive.IsOpen() || !CheckMarker()) return 0;
    // calloc: the zero pages come from the system untouched, so a small
    // member pays only for the window pages it uses.
    window.reset(static_cast<uint8_t*>(std::calloc(kWindowSize, 1)));
    if (!window) return 0;
    archive.Seek(archive.Tell() + int64_t(mainHeadSize) - int64_t(kMainHeaderSize));

    if (!NextFileHeader()) return 0;
    for (;;) {
        outputWanted = CompareMemberNames(wantedName.data(), memberName.data()) == 0;
        if (outputWanted) {
            // One byte at least, so that an empty member still has a buffer to hand over.
            destination.reset(static_cast<unsigned char*>(std::malloc(std::max<uint32_t>(header.unpackedSize, 1))));
            if (!destination) return 0;
            *bytesWritten = 0;
        }
        if ((mainFlags & kMainSolid) || outputWanted) {
            if (!ProcessMember()) return 0;
        }
        archive.Seek(nextBlock);
        if (outputWanted) return 1;
        if (!NextFileHeader()) return 0;
    }
}

// ---- Public entry points ----------------------------------------------------

int CompareMemberNames(const char* a, const char* b) {
    auto fold = [](unsigned char c) -> unsigned char {
        if (c == '\\' || c == '/') return '_';
        if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
        return c;
    };
    for (;; ++a, ++b) {
        unsigned char x = fold(static_cast<unsigned char>(*a));
        unsigned char y = fold(static_cast<unsigned char>(*b));
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

namespace {

int RunExtraction(ReaderState& state, unsigned char** data, uint32_t* size, const char* memberName,
                  const char* password) {
    CopyTruncated(state.wantedName, memberName);
    if (password != nullptr) CopyTruncated(state.password, password);
    state.bytesWritten = size;
    int result = state.Walk();
    SecureZero(state.password.data(), state.password.size());
    state.archive.Close();
    state.window.reset();
    if (result == 1) {
        *data = state.destination.release();
    } else {
        state.destination.reset();
        *data = nullptr;
        *size = 0;
    }
    return result;
}

}  // namespace

int ExtractMember(unsigned char** data, uint32_t* size, const char* memberName, const char* archivePath,
                  const char* password) {
    if (data == nullptr || size == nullptr) return 0;
    *data = nullptr;
    std::unique_ptr<ReaderState> state(new (std::nothrow) ReaderState);
    if (!state || archivePath == nullptr) {
        *size = 0;
        return 0;
    }
    CopyTruncated(state->archivePath, archivePath);
    state->archive.OpenFile(state->archivePath.data());
    return RunExtraction(*state, data, size, memberName, password);
}

int ExtractMemberFromMemory(unsigned char** data, uint32_t* size, const char* memberName,
                            std::span<const uint8_t> archiveBytes, const char* password) {
    if (data == nullptr || size == nullptr) return 0;
    *data = nullptr;
    std::unique_ptr<ReaderState> state(new (std::nothrow) ReaderState);
    if (!state) {
        *size = 0;
        return 0;
    }
    state->archive.OpenMemory(archiveBytes);
    return RunExtraction(*state, data, size, memberName, password);
}

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    const CrcTable& table = StandardCrcTable();
    crc = ~crc;
    for (uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// ---- Listing ------------------------------------------------------------------

static Listing ListFrom(ArchiveInput& archive) {
    Listing listing;
    uint16_t mainHeadSize = 0;
    if (!ReadMarkerAndMainHeader(archive, listing.mainFlags, mainHeadSize)) {
        listing.status = ListStatus::NotAnArchive;
        return listing;
    }
    archive.Seek(archive.Tell() + int64_t(mainHeadSize) - int64_t(kMainHeaderSize));
    listing.status = ListStatus::Ok;
    for (;;) {
        BlockHeader h;
        int64_t start = 0, next = 0;
        int64_t before = archive.Tell();
        std::array<uint8_t, 1> probe;
        if (archive.Read(probe.data(), 1) == 0) break;   // clean end of the file
        archive.Seek(before);
        if (!ReadBlockHeader(archive, h, start, next)) {
            listing.status = ListStatus::Damaged;
            break;
        }
        BlockInfo info;
        info.offset = start;
        info.headType = h.headType;
        info.flags = h.flags;
        info.headSize = h.headSize;
        info.packedSize = (h.headType == kFileBlock || (h.flags & kLongBlock)) ? h.packedSize : 0;
        if (h.headType == kFileBlock) {
            if (size_t(h.headSize) < kFileHeaderSize + h.nameSize) {
                listing.status = ListStatus::Damaged;
                break;
            }
            info.unpackedSize = h.unpackedSize;
            info.hostOs = h.hostOs;
            info.fileCrc = h.fileCrc;
            info.fileTime = h.fileTime;
            info.unpackVersion = h.unpackVersion;
            info.method = h.method;
            info.attributes = h.attributes;
            size_t length = std::min<size_t>(h.nameSize, kMaxPathLength);
            std::array<char, kMaxPathLength + 1> name{};
            archive.Seek(start + int64_t(kFileHeaderSize));
            archive.Read(name.data(), length);
            info.name = name.data();
        }
        listing.blocks.push_back(std::move(info));
        archive.Seek(next);
    }
    return listing;
}

Listing ListArchive(const char* archivePath) {
    ArchiveInput archive;
    if (!archive.OpenFile(archivePath)) return Listing{};
    return ListFrom(archive);
}

Listing ListArchiveInMemory(std::span<const uint8_t> archiveBytes) {
    ArchiveInput archive;
    archive.OpenMemory(archiveBytes);
    return ListFrom(archive);
}

}  // namespace archive
