// The archive walk: marker, main header, block headers, member lookup and the
// packed-data source the decompressor reads from. One ReaderState belongs to
// one extraction.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "archive/archive.h"
#include "archive/cipher.h"
#include "archive/decompressor.h"
#include "archive/file_handle.h"

namespace archive {

// The archive bytes: a file opened for reading, or a span already in memory.
// A file is read with pread() through a read-ahead buffer of its own, so a
// seek is only a number: a walk over many small members costs one read per
// stretch of the file instead of a seek and a read per block.
class ArchiveInput {
public:
    ArchiveInput() = default;
    ~ArchiveInput() { Close(); }
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;

    bool OpenFile(const char* path);
    void OpenMemory(std::span<const uint8_t> bytes);
    bool IsOpen() const { return fd_ >= 0 || inMemory_; }
    void Close();
    size_t Read(void* buffer, size_t count);
    // Absolute seek. A position past the end is allowed; reads there yield nothing.
    void Seek(int64_t position);
    int64_t Tell() const { return position_; }
    // The whole size of the file or span; -1 when it cannot be told.
    int64_t Size() const;

private:
    // Reads at the position into the read-ahead buffer; false at the end of
    // the file or on an error.
    bool Fill();

    int fd_ = -1;
    std::span<const uint8_t> memory_;
    bool inMemory_ = false;
    int64_t position_ = 0;
    std::unique_ptr<uint8_t[]> ahead_;   // kReadAhead bytes, made when a file is opened
    int64_t aheadStart_ = 0;             // the file position of ahead_[0]
    size_t aheadLength_ = 0;             // bytes of ahead_ that hold the file
};

// Decodes 32 header bytes; bytes the file did not have are zero.
BlockHeader DecodeBlockHeader(std::span<const uint8_t, kFileHeaderSize> raw);

// How the search for the next file block ended.
enum class BlockSearch { Found, End, Damaged };

// One walk's state: the archive's bytes, the password, the block being read
// and the decoder with its window. Its fields are its own; the walks in
// reader.cpp and OpenedArchive drive it through the calls below.
class ReaderState final : public DecoderLink {
public:
    ReaderState();
    ~ReaderState() override;
    ReaderState(const ReaderState&) = delete;
    ReaderState& operator=(const ReaderState&) = delete;

    bool OpenFile(const char* path) { return archive.OpenFile(path); }
    void OpenMemory(std::span<const uint8_t> bytes) { archive.OpenMemory(bytes); }
    void CloseArchive() { archive.Close(); }
    // Names kept and compared whole, for the tool's streaming walks; the
    // disk's own reader keeps kMaxPathLength bytes of them.
    void KeepWholeNames() { wholeNames = true; }
    bool WholeNames() const { return wholeNames; }
    // The password, cut as the disk's reader keeps it (null: none), and its
    // wiping once a walk is done; the state wipes it when it dies as well.
    void TakePassword(const char* text) { CopyPassword(text); }
    void WipePassword();

    bool SolidArchive() const { return (mainFlags & kMainSolid) != 0; }
    // The file block whose header was read last.
    const BlockHeader& Header() const { return header; }
    int64_t BlockStart() const { return blockStart; }
    int64_t NextBlock() const { return nextBlock; }
    const char* currentName() const { return wholeNames ? fullName.c_str() : memberName.data(); }
    // Passes over the current block's data to the block after it.
    void SkipMember() { archive.Seek(nextBlock); }
    // Bytes of the current member handed to its sink.
    uint32_t BytesWritten() const { return bytesWritten; }

    // Marker and main header; positions the archive at the first block.
    Refusal Begin();
    // Moves to the next file block and reads its header and name.
    BlockSearch NextFileHeader();
    // Decodes the current member into `sink` (null: only to carry a solid
    // stream on) and moves on to the next block.
    Refusal ProcessMember(MemberSink* memberSink);
    // Looks for `wantedName` and decodes it into `memberSink`.
    Refusal FindAndProcess(const char* wantedName, MemberSink* memberSink);
    // Forgets the decoder state (a member of a non-solid archive starts afresh).
    void ForgetDecoder() { decompressor.reset(); }
    // Forgets the decoder and clears the window, as a fresh state has them:
    // a solid stream decoded again from its first member.
    void RestartStream();
    // Makes the file block whose header a walk read earlier the current one,
    // so that ProcessMember decodes it without reading its header again.
    void TakePlace(const BlockHeader& blockHeader, int64_t start, int64_t next);

    // The decoder's link: packed bytes in, decoded bytes out to the sink,
    // never more than the member's header announced.
    uint32_t ReadPacked(uint8_t* buffer, uint32_t count) override { return ReadPackedData(buffer, count); }
    bool Deliver(std::span<const uint8_t> first, std::span<const uint8_t> second) override;

private:
    void CopyPassword(const char* text);
    bool CheckMarker();
    Refusal DecodeMember();
    void CopyStored();
    bool PrepareWindow(WindowView& view);
    uint32_t ReadRaw(uint8_t* buffer, uint32_t count);
    // Reads up to `count` packed bytes of the current member into `buffer`,
    // deciphering them when the member is encrypted; returns how many were
    // placed (0 once the member's packed data is used up).
    uint32_t ReadPackedData(uint8_t* buffer, uint32_t count);

    std::array<char, kMaxPasswordLength + 1> password{};   // wiped when the state dies
    ArchiveInput archive;
    uint16_t mainFlags = 0;
    uint16_t mainHeadSize = 0;
    BlockHeader header;
    std::array<char, kMaxPathLength + 1> memberName{};     // the name as the disk's reader keeps it
    bool wholeNames = false;
    std::string fullName;
    uint8_t lastBlockType = 0;
    int64_t blockStart = 0;
    int64_t nextBlock = 0;
    MemberSink* sink = nullptr;        // where the current member's bytes go; null: nowhere
    uint32_t bytesWritten = 0;         // bytes of the current member handed to the sink
    bool sinkFailed = false;
    uint32_t packedLeft = 0;
    int cryptVersion = 0;
    CipherState cipher;
    std::unique_ptr<Decompressor> decompressor;            // made at the first compressed member

    // The window storage: full windows come zero-filled from calloc() and
    // are cleared again only after use; bounded ones are never cleared.
    std::unique_ptr<uint8_t, FreeDeleter> windowBytes;
    uint32_t windowCapacity = 0;
    bool windowDirty = false;
    std::unique_ptr<uint8_t[]> storedChunk;                // stored members pass through here
};

// Copies `from` (null: nothing) into `to`, cut to N - 1 bytes and padded with
// NULs: how the disk's reader keeps a name or a password.
template <size_t N>
void CopyTruncated(std::array<char, N>& to, const char* from) {
    to.fill(0);
    if (from != nullptr) std::strncpy(to.data(), from, N - 1);
}

// The whole-buffer sink for a caller with a bound: a member whose header
// claims more than the limit is refused before its buffer is allocated.
class BoundedSink : public BufferSink {
public:
    explicit BoundedSink(uint32_t limit) : limit_(limit) {}
    bool Reserve(uint32_t unpackedSize) override {
        claimedSize = unpackedSize;
        overLimit = unpackedSize > limit_;
        return !overLimit && BufferSink::Reserve(unpackedSize);
    }
    uint32_t claimedSize = 0;
    bool overLimit = false;

private:
    uint32_t limit_;
};

// The listing entry of the block whose header was just read; `name` is a
// file block's (other blocks have none).
BlockInfo ToBlockInfo(const BlockHeader& header, int64_t blockStart, const char* name);

// Reads the block header at the current position into `header` and works out
// where the block after it starts. False at the end of the file or on a
// malformed header.
bool ReadBlockHeader(ArchiveInput& archive, BlockHeader& header, int64_t& blockStart, int64_t& nextBlock);

// Checks the marker and reads the main header's flags and size.
bool ReadMarkerAndMainHeader(ArchiveInput& archive, uint16_t& mainFlags, uint16_t& mainHeadSize);

}  // namespace archive
