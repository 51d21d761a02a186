// The asset archive: reads members of RAR 2.x archives (stored or compressed,
// LZ and audio mode, solid, RAR 2.0 encryption).
//
// Every call is self-contained: it opens the archive, walks it from the start
// and closes it again. All state lives in objects owned by the call, so calls
// may run on several threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

// Reads the member `memberName` of the archive file at `archivePath`.
// Names compare without regard to ASCII case, and '/', '\\' and '_' are
// interchangeable. `password` may be null or empty for none.
//
// Result 1: *data receives a malloc() buffer of exactly the member's unpacked
// size, owned by the caller (release it with free()), and *size the number of
// valid bytes in it. Result 0: *data is null and *size is 0.
// Neither the data nor the headers are checked against their CRCs; callers
// that care compare Crc32() of the bytes with the header's fileCrc.
int ExtractMember(unsigned char** data, uint32_t* size, const char* memberName,
                  const char* archivePath, const char* password);

// The same, for an archive that is already in memory.
int ExtractMemberFromMemory(unsigned char** data, uint32_t* size, const char* memberName,
                            std::span<const uint8_t> archiveBytes, const char* password);

// The password the disk's own archive is encrypted with (a build setting).
// Never log it.
const char* ArchivePassword();

// Standard CRC-32 (reflected polynomial 0xEDB88320, as zlib's crc32()).
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// Header flags and constants of the format that tools need.
inline constexpr uint16_t kMainSolid = 0x0008;
inline constexpr uint16_t kFileEncrypted = 0x0004;
inline constexpr uint16_t kFileSolid = 0x0010;
inline constexpr uint16_t kFileDirectory = 0x00e0;   // all three dictionary bits set
inline constexpr uint16_t kLongBlock = 0x8000;
inline constexpr uint8_t kFileBlock = 0x74;
inline constexpr uint8_t kMethodStored = 0x30;

// One block of an archive as a listing shows it.
struct BlockInfo {
    int64_t offset = 0;        // file position of the block
    uint8_t headType = 0;
    uint16_t flags = 0;
    uint16_t headSize = 0;
    uint32_t packedSize = 0;   // for non-file blocks: the long-block data count, or 0
    uint32_t unpackedSize = 0;
    uint8_t hostOs = 0;
    uint32_t fileCrc = 0;
    uint32_t fileTime = 0;
    uint8_t unpackVersion = 0;
    uint8_t method = 0;
    uint32_t attributes = 0;
    std::string name;          // file blocks only; up to the first NUL
};

enum class ListStatus {
    Ok,             // every block up to the end of the file was read
    CannotOpen,     // the file could not be opened or read
    NotAnArchive,   // neither marker at the start, or no main header
    Damaged,        // a block header is malformed or truncated; blocks lists those before it
};

struct Listing {
    ListStatus status = ListStatus::CannotOpen;
    uint16_t mainFlags = 0;
    std::vector<BlockInfo> blocks;
};

// Walks every block header of an archive (no member data is read).
Listing ListArchive(const char* archivePath);
Listing ListArchiveInMemory(std::span<const uint8_t> archiveBytes);

// The name comparison ExtractMember uses: 0 when the names are equal.
int CompareMemberNames(const char* a, const char* b);

}  // namespace archive
