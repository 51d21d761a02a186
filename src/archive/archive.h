// The asset archive: reads members of RAR 2.x archives (stored or compressed,
// LZ and audio mode, solid, RAR 2.0 encryption).
//
// Every call is self-contained: it opens the archive, walks it from the start
// and closes it again. All state lives in objects owned by the call, so calls
// may run on several threads at once.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format.h"

namespace archive {

// Reads the member `memberName` of the archive file at `archivePath`.
// Names compare without regard to ASCII case, and '/', '\\' and '_' are
// interchangeable; the name is kept to kMaxPathLength bytes, the archive path
// is taken whole. The archive must be a regular file (followed through links):
// anything else is refused without waiting on it. `password` may be null or
// empty for none.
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

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The one owner of an extracted member's bytes: a malloc() buffer of the
// member's unpacked size (one byte at least), of which `size` are valid.
// ExtractMember hands its buffer over with release().
struct MemberBuffer {
    std::unique_ptr<unsigned char, FreeDeleter> data;
    uint32_t size = 0;
    std::span<const uint8_t> bytes() const { return {data.get(), size}; }
};

// The password the disk's own archive is encrypted with (a build setting).
// Never log it.
const char* ArchivePassword();

// Standard CRC-32 (reflected polynomial 0xEDB88320), computed by zlib.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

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

// One block of an archive as a listing shows it: its header, where it
// starts, and a file block's name. Past the common fields (headCrc to
// headSize) only a file block's header means what the fields say; for any
// other block they are 0, except packedSize, which holds the long-block data
// count when the block has one.
struct BlockInfo : BlockHeader {
    int64_t offset = 0;        // file position of the block
    std::string name;          // file blocks only; up to the first NUL
    // Where the next block starts: after the header and the data it announces.
    int64_t end() const { return offset + headSize + ((flags & kLongBlock) ? int64_t(packedSize) : 0); }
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
    int64_t fileSize = 0;      // the archive's size in bytes
    // Damaged: the offset of the block the walk could not take.
    int64_t damagedAt = -1;
    // Damaged because the file ends inside a block (its header, or the data
    // its header announces): the archive was cut short at fileSize. The
    // members the cut reaches are counted; members that came after it
    // cannot be.
    bool truncated = false;
    int membersLost = 0;
};

// ---- Streaming extraction ----------------------------------------------------
//
// The same walk and decoder as ExtractMember, with the member's bytes handed
// to a sink piece by piece as the decoder's window flushes, so memory does not
// grow with the member, and with the reason for every refusal.

// Where a member's bytes go, in order.
class MemberSink {
public:
    virtual ~MemberSink() = default;
    // Told the member's unpacked size before its first byte; false refuses
    // the member (no room for it).
    virtual bool Reserve(uint32_t unpackedSize) {
        (void)unpackedSize;
        return true;
    }
    // False when the bytes could not be taken: decoding stops.
    virtual bool Write(std::span<const uint8_t> bytes) = 0;
};

// Keeps a member's bytes whole in memory: the buffer is allocated once the
// member's size is known (one byte at least, so that an empty member still
// has a buffer to hand over), and bytes beyond that size are refused.
class BufferSink : public MemberSink {
public:
    bool Reserve(uint32_t unpackedSize) override;
    bool Write(std::span<const uint8_t> bytes) override;
    MemberBuffer buffer;

private:
    uint32_t capacity_ = 0;
};

// Why an extraction delivered nothing (or, for OutputFailed, not everything).
enum class Refusal : uint8_t {
    None,                  // the member was found and decoded
    CannotOpen,            // the archive file could not be opened
    NotAnArchive,          // no RAR marker and main header at its start
    NoSuchMember,          // the walk reached the end of the file without meeting it
    DamagedBlock,          // a malformed block header before the member
    UnsupportedVersion,    // unpack version outside 13..20
    OldCompression,        // compressed with the RAR 1.x method (unpack version below 20)
    OldCipher,             // encrypted with the RAR 1.x cipher, and a password was given
    EarlierMemberRefused,  // a solid archive whose earlier member could not be decoded
    OutOfMemory,
    OutputFailed,          // the sink would not take the bytes
};

struct StreamResult {
    Refusal refusal = Refusal::None;
    uint32_t bytesWritten = 0;   // bytes the sink received
};

// Extracts the first member named `memberName` (compared as ExtractMember
// does) into `sink`. The member's name may be of any length (ExtractMember
// cuts it at kMaxPathLength). Neither CRC is checked here.
StreamResult StreamMember(const std::string& archivePath, const char* memberName, const char* password,
                          MemberSink& sink);

// One walk through a whole archive, for callers that want many members:
// every member is decoded once, in archive order (a solid archive's in one
// pass), with the same results ExtractMember gives for each.
class MemberVisitor {
public:
    virtual ~MemberVisitor() = default;
    // The sink for this member's bytes, or null to pass it over.
    virtual MemberSink* Begin(const BlockInfo& member) = 0;
    // How the member given a sink ended.
    virtual void End(const BlockInfo& member, const StreamResult& result) = 0;
};

// Walks the archive at `archivePath`, giving each file block to `visitor`
// (with its whole name, as ListArchive gives it); the status tells whether
// the walk reached the end of the file cleanly.
ListStatus StreamEveryMember(const std::string& archivePath, const char* password, MemberVisitor& visitor);
ListStatus StreamEveryMemberInMemory(std::span<const uint8_t> archiveBytes, const char* password,
                                     MemberVisitor& visitor);

// ExtractMember for a caller that knows how large its member may sensibly
// be: a member whose header claims more than `limit` unpacked bytes is
// refused before anything is allocated for it, so that a few bytes of archive
// cannot make the caller hold gigabytes. Names and paths are taken as
// ExtractMember takes them.
struct BoundedExtraction {
    MemberBuffer buffer;              // set only when refusal is None
    Refusal refusal = Refusal::None;
    uint32_t claimedSize = 0;         // the member's unpacked size from its header, once it was met
    bool overLimit = false;           // refused because claimedSize exceeds the limit
};
BoundedExtraction ExtractMemberWithin(const char* memberName, const char* archivePath, const char* password,
                                      uint32_t limit);

class ReaderState;

// An archive opened once for many reads, for a program that loads its assets
// one after another: the file stays open for the object's life, its block
// headers are walked once when it opens, and each read finds its member among
// the places that walk kept instead of walking the file again. Each read gives
// exactly what ExtractMemberWithin gives for the same name, password and limit.
// A solid archive's members are decoded in archive order, carrying the
// decoder on from one read to the next; a read of a member before the last one
// decoded starts the stream again from its first member. The password is
// kept (and wiped when the object dies); a read is not safe on two threads.
class OpenedArchive {
public:
    OpenedArchive(const char* archivePath, const char* password);
    ~OpenedArchive();
    OpenedArchive(const OpenedArchive&) = delete;
    OpenedArchive& operator=(const OpenedArchive&) = delete;

    BoundedExtraction ExtractWithin(const char* memberName, uint32_t limit);

private:
    struct Place {
        std::string name;   // cut at kMaxPathLength, as ExtractMember keeps it
        BlockHeader header;
        int64_t blockStart = 0;
        int64_t nextBlock = 0;
    };
    // Decodes every member before `index` that the stream has not yet been
    // through; false when one of them cannot be decoded.
    bool CatchUp(size_t index);
    Refusal Decode(size_t index, MemberSink* sink);

    std::unique_ptr<ReaderState> state_;
    Refusal opened_ = Refusal::CannotOpen;   // CannotOpen, NotAnArchive or None
    std::vector<Place> places_;
    bool walkDamaged_ = false;   // the walk stopped at a malformed header after places_
    bool solid_ = false;
    // Solid archives: the members the decoder has been through, in order;
    // streamBroken_ once one of them could not be decoded.
    size_t decoded_ = 0;
    bool streamBroken_ = false;
};

// Walks every block header of an archive (no member data is read). Names
// are kept whole, however long (the disk's own ExtractMember keeps
// kMaxPathLength bytes of them).
Listing ListArchive(const char* archivePath);
Listing ListArchiveInMemory(std::span<const uint8_t> archiveBytes);

// The name comparison ExtractMember uses: 0 when the names are equal.
int CompareMemberNames(const char* a, const char* b);

}  // namespace archive
