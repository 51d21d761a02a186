// The archive walk: marker, main header, block headers, member lookup and the
// packed-data source the decompressor reads from. One ReaderState belongs to
// one extraction.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "archive/archive.h"
#include "archive/cipher.h"

namespace archive {

class Decompressor;

inline constexpr uint32_t kWindowSize = 1u << 20;
inline constexpr uint32_t kWindowMask = kWindowSize - 1;
inline constexpr size_t kMaxPathLength = 259;      // longest name or path kept
inline constexpr size_t kMaxPasswordLength = 254;
inline constexpr size_t kMainHeaderSize = 13;
inline constexpr size_t kFileHeaderSize = 32;

// The archive bytes: a file opened for reading, or a span already in memory.
class ArchiveInput {
public:
    bool OpenFile(const char* path);
    void OpenMemory(std::span<const uint8_t> bytes);
    bool IsOpen() const { return file_ != nullptr || inMemory_; }
    void Close();
    size_t Read(void* buffer, size_t count);
    // Absolute seek. A position past the end is allowed; reads there yield nothing.
    void Seek(int64_t position);
    int64_t Tell() const { return position_; }

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::span<const uint8_t> memory_;
    bool inMemory_ = false;
    int64_t position_ = 0;
};

// The fixed fields of a block header, laid out as a file block has them.
struct BlockHeader {
    uint16_t headCrc = 0;
    uint8_t headType = 0;
    uint16_t flags = 0;
    uint16_t headSize = 0;
    uint32_t packedSize = 0;
    uint32_t unpackedSize = 0;
    uint8_t hostOs = 0;
    uint32_t fileCrc = 0;
    uint32_t fileTime = 0;
    uint8_t unpackVersion = 0;
    uint8_t method = 0;
    uint16_t nameSize = 0;
    uint32_t attributes = 0;
};

// Decodes 32 header bytes; bytes the file did not have are zero.
BlockHeader DecodeBlockHeader(std::span<const uint8_t, kFileHeaderSize> raw);

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

struct ReaderState {
    ReaderState();
    ~ReaderState();
    ReaderState(const ReaderState&) = delete;
    ReaderState& operator=(const ReaderState&) = delete;

    std::array<char, kMaxPathLength + 1> archivePath{};
    std::array<char, kMaxPathLength + 1> wantedName{};
    std::array<char, kMaxPasswordLength + 1> password{};   // wiped when the state dies
    ArchiveInput archive;
    uint16_t mainFlags = 0;
    uint16_t mainHeadSize = 0;
    BlockHeader header;
    std::array<char, kMaxPathLength + 1> memberName{};
    uint8_t lastBlockType = 0;
    int64_t blockStart = 0;
    int64_t nextBlock = 0;
    int outputWanted = 0;
    std::unique_ptr<unsigned char, FreeDeleter> destination;
    uint32_t* bytesWritten = nullptr;                      // the caller's size variable
    std::unique_ptr<uint8_t, FreeDeleter> window;          // zero-filled when allocated
    uint32_t packedLeft = 0;
    int cryptVersion = 0;
    CipherState cipher;
    std::unique_ptr<Decompressor> decompressor;            // made at the first compressed member

    // Reads up to `count` packed bytes of the current member into `buffer`,
    // deciphering them when the member is encrypted; returns how many were
    // placed (0 once the member's packed data is used up).
    uint32_t ReadPackedData(uint8_t* buffer, uint32_t count);

    // The whole lookup: marker, main header, walk to the wanted member.
    int Walk();

private:
    bool CheckMarker();
    bool NextFileHeader();
    bool ProcessMember();
    void CopyStored();
    uint32_t ReadRaw(uint8_t* buffer, uint32_t count);
};

// Reads the block header at the current position into `header` and works out
// where the block after it starts. False at the end of the file or on a
// malformed header.
bool ReadBlockHeader(ArchiveInput& archive, BlockHeader& header, int64_t& blockStart, int64_t& nextBlock);

// Checks the marker and reads the main header's flags and size.
bool ReadMarkerAndMainHeader(ArchiveInput& archive, uint16_t& mainFlags, uint16_t& mainHeadSize);

}  // namespace archive
