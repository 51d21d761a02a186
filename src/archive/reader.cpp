// Finding one member of an archive and handing over its bytes.
//
// Sections:
//   ArchiveInput        the archive's bytes, from a file or from memory
//   Headers             marker, main header and block headers
//   ReaderState         the walk, packed input, deciphering, the window, the decoder's link
//   Public entry points ExtractMember and its kin, BufferSink, the streaming walks
//   Listing             every block header, with where and how a damaged archive ends
#include "archive/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include "archive/bytes.h"
#include "archive/decompressor.h"
#include "log/stage.h"

namespace archive {

// ---- ArchiveInput --------------------------------------------------------

namespace {

// A read at or a little past the end of the last one takes this much: a
// walk over small members (which seeks over each one's data) then reads each
// stretch of the file once. Reads longer than this go straight into the
// caller's buffer.
constexpr size_t kReadAhead = size_t(64) << 10;
// A read after a longer seek takes only this much: a walk that skips over
// large members reads one header at each, not a whole read-ahead. A block
// header and its name fit many times over.
constexpr size_t kReadAfterSeek = size_t(4) << 10;

// pread() whole, through interruptions: what it gives, 0 at the end of the
// file, -1 on an error.
ssize_t ReadAt(int fd, uint8_t* buffer, size_t count, int64_t position) {
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, count, off_t(position));
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace

// Opened without waiting and taken only when it is a regular file: a FIFO
// named as the archive would otherwise block the open (and a device read
// without end). Links are followed, as the archive may well be one.
bool ArchiveInput::OpenFile(const char* path) {
    Close();
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;   // for callers that say why the archive cannot be read
        return false;
    }
    ahead_.reset(new (std::nothrow) uint8_t[kReadAhead]);
    if (!ahead_) {
        ::close(fd);
        errno = ENOMEM;
        return false;
    }
    fd_ = fd;
    return true;
}

void ArchiveInput::OpenMemory(std::span<const uint8_t> bytes) {
    Close();
    memory_ = bytes;
    inMemory_ = true;
}

void ArchiveInput::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ahead_.reset();
    aheadStart_ = 0;
    aheadLength_ = 0;
    memory_ = {};
    inMemory_ = false;
    position_ = 0;
}

bool ArchiveInput::Fill() {
    const int64_t end = aheadStart_ + int64_t(aheadLength_);
    const bool onward = position_ >= end && position_ - end < int64_t(kReadAhead);
    const ssize_t got = ReadAt(fd_, ahead_.get(), onward ? kReadAhead : kReadAfterSeek, position_);
    aheadStart_ = position_;
    aheadLength_ = got > 0 ? size_t(got) : 0;
    return aheadLength_ > 0;
}

size_t ArchiveInput::Read(void* buffer, size_t count) {
    size_t got = 0;
    if (inMemory_) {
        if (position_ < int64_t(memory_.size())) {
            got = std::min(count, memory_.size() - size_t(position_));
            std::memcpy(buffer, memory_.data() + position_, got);
        }
        position_ += int64_t(got);
        return got;
    }
    if (fd_ < 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (got < count) {
        const int64_t at = position_ - aheadStart_;
        if (at >= 0 && at < int64_t(aheadLength_)) {
            const size_t n = std::min(count - got, aheadLength_ - size_t(at));
            std::memcpy(out + got, ahead_.get() + at, n);
            got += n;
            position_ += int64_t(n);
            continue;
        }
        if (count - got >= kReadAhead) {
            const ssize_t n = ReadAt(fd_, out + got, count - got, position_);
            if (n <= 0) break;
            got += size_t(n);
            position_ += n;
            continue;
        }
        if (!Fill()) break;
    }
    return got;
}

int64_t ArchiveInput::Size() const {
    if (inMemory_) return int64_t(memory_.size());
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
    return int64_t(info.st_size);
}

void ArchiveInput::Seek(int64_t position) { position_ = position < 0 ? 0 : position; }

// ---- Headers -------------------------------------------------------------

BlockHeader DecodeBlockHeader(std::span<const uint8_t, kFileHeaderSize> raw) {
    const uint8_t* p = raw.data();
    BlockHeader h;
    h.headCrc = LoadLe16(p);
    h.headType = p[2];
    h.flags = LoadLe16(p + 3);
    h.headSize = LoadLe16(p + 5);
    h.packedSize = LoadLe32(p + 7);
    h.unpackedSize = LoadLe32(p + 11);
    h.hostOs = p[15];
    h.fileCrc = LoadLe32(p + 16);
    h.fileTime = LoadLe32(p + 20);
    h.unpackVersion = p[24];
    h.method = p[25];
    h.nameSize = LoadLe16(p + 26);
    h.attributes = LoadLe32(p + 28);
    return h;
}

bool ReadMarkerAndMainHeader(ArchiveInput& archive, uint16_t& mainFlags, uint16_t& mainHeadSize) {
    uint8_t marker[7];
    if (archive.Read(marker, 7) < 7) return false;
    if (std::memcmp(marker, kStandardMarker.data(), kMarkerSize) != 0 &&
        std::memcmp(marker, kAlternativeMarker.data(), kMarkerSize) != 0)
        return false;
    uint8_t main[kMainHeaderSize];
    if (archive.Read(main, kMainHeaderSize) < kMainHeaderSize) return false;
    mainFlags = LoadLe16(main + 3);
    mainHeadSize = LoadLe16(main + 5);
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

namespace {

constexpr uint32_t kStoredChunk = 64 * 1024;   // a multiple of the cipher block
constexpr uint32_t kSmallestWindow = 4096;
// A bounded window holds the whole member, the longest match that may run
// past its end, and the flush margin, so it neither wraps nor flushes early.
constexpr uint32_t kBoundedSlack = 2 * kMaxMatchLength + 16;

}  // namespace

ReaderState::ReaderState() = default;

ReaderState::~ReaderState() {
    SecureZero(password.data(), password.size());   // the cipher wipes its own keys
}

void ReaderState::RestartStream() {
    ForgetDecoder();
    if (windowDirty && windowBytes) std::memset(windowBytes.get(), 0, windowCapacity);
    windowDirty = false;
}

void ReaderState::TakePlace(const BlockHeader& blockHeader, int64_t start, int64_t next) {
    header = blockHeader;
    blockStart = start;
    nextBlock = next;
    lastBlockType = blockHeader.headType;
}

void ReaderState::CopyPassword(const char* text) { CopyTruncated(password, text); }

void ReaderState::WipePassword() { SecureZero(password.data(), password.size()); }

bool ReaderState::CheckMarker() { return ReadMarkerAndMainHeader(archive, mainFlags, mainHeadSize); }

Refusal ReaderState::Begin() {
    if (!archive.IsOpen()) return Refusal::CannotOpen;
    if (!CheckMarker()) return Refusal::NotAnArchive;
    archive.Seek(archive.Tell() + int64_t(mainHeadSize) - int64_t(kMainHeaderSize));
    return Refusal::None;
}

// Moves to the next file block and reads its name; every other kind of
// block, sub-blocks included, is passed over with the data it announces.
BlockSearch ReaderState::NextFileHeader() {
    for (;;) {
        int64_t before = archive.Tell();
        if (!ReadBlockHeader(archive, header, blockStart, nextBlock))
            return archive.Tell() == before ? BlockSearch::End : BlockSearch::Damaged;
        if (header.headType == kFileBlock) break;
        archive.Seek(nextBlock);
    }
    lastBlockType = header.headType;
    // A name that does not fit in its own header makes the header malformed:
    // reading on would take packed data (or bytes past the file) for a name.
    if (size_t(header.headSize) < kFileHeaderSize + header.nameSize) return BlockSearch::Damaged;
    archive.Seek(blockStart + int64_t(kFileHeaderSize));
    if (wholeNames) {
        // Bounded by the header's 16-bit size.
        fullName.assign(header.nameSize, '\0');
        fullName.resize(archive.Read(fullName.data(), fullName.size()));
        fullName.resize(std::strlen(fullName.c_str()));
        return BlockSearch::Found;
    }
    size_t length = std::min<size_t>(header.nameSize, kMaxPathLength);
    size_t got = archive.Read(memberName.data(), length);
    memberName[got] = '\0';
    return BlockSearch::Found;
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
    uint32_t whole = count & ~(kCipherBlock - 1);
    uint32_t got = ReadRaw(buffer, whole);
    const logging::StageScope stage(logging::Stage::Decipher);
    for (uint32_t offset = 0; offset < got; offset += kCipherBlock)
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

bool ReaderState::Deliver(std::span<const uint8_t> first, std::span<const uint8_t> second) {
    if (!sink) return true;   // decoded only to carry a solid stream on
    const uint64_t pending = uint64_t(first.size()) + second.size();
    if (bytesWritten + pending > header.unpackedSize) return false;   // the stream says more than the header
    bool ok = (first.empty() || sink->Write(first)) && (second.empty() || sink->Write(second));
    if (!ok) {
        sinkFailed = true;
        return false;
    }
    bytesWritten += uint32_t(pending);
    return true;
}

// A stored member goes to the sink in pieces, as many bytes as the archive
// holds up to its unpacked size. One that is not wanted (only met in a solid
// archive) contributes nothing: a solid stream does not pass through it.
void ReaderState::CopyStored() {
    if (!sink) return;
    if (!storedChunk) {
        // Not cleared: every byte handed on is read into it first.
        storedChunk.reset(new (std::nothrow) uint8_t[kStoredChunk]);
        if (!storedChunk) {
            sinkFailed = true;
            return;
        }
    }
    uint32_t left = header.unpackedSize;
    while (left > 0) {
        uint32_t want = std::min(left, kStoredChunk);
        uint32_t got = ReadPackedData(storedChunk.get(), want);
        if (got == 0) return;
        if (!sink->Write({storedChunk.get(), got})) {
            sinkFailed = true;
            return;
        }
        bytesWritten += got;
        left -= got;
        if (got < want) return;
    }
}

bool ReaderState::PrepareWindow(WindowView& view) {
    const bool solidArchive = (mainFlags & kMainSolid) != 0;
    const bool solidMember = (header.flags & kFileSolid) != 0;
    const uint64_t need = uint64_t(header.unpackedSize) + kBoundedSlack;
    if (!solidArchive && !solidMember && need <= kWindowSize) {
        uint32_t size = std::max(kSmallestWindow, std::bit_ceil(uint32_t(need)));
        if (windowCapacity < size) {
            windowBytes.reset(static_cast<uint8_t*>(std::malloc(size)));
            windowCapacity = windowBytes ? size : 0;
            windowDirty = true;   // whatever malloc() gave
            if (!windowBytes) return false;
        }
        view = {windowBytes.get(), windowCapacity, true};
        return true;
    }
    if (windowCapacity < kWindowSize) {
        // calloc: the zero pages come from the system untouched.
        windowBytes.reset(static_cast<uint8_t*>(std::calloc(kWindowSize, 1)));
        windowCapacity = windowBytes ? kWindowSize : 0;
        windowDirty = false;
        if (!windowBytes) return false;
    } else if (windowDirty && (!solidMember || !solidArchive)) {
        std::memset(windowBytes.get(), 0, kWindowSize);
        windowDirty = false;
    }
    view = {windowBytes.get(), kWindowSize, false};
    return true;
}

Refusal ReaderState::DecodeMember() {
    if (header.unpackVersion < kMinUnpackVersion || header.unpackVersion > kUnpackVersion)
        return Refusal::UnsupportedVersion;
    bool compressed = header.method != kMethodStored;
    bool encrypted = (header.flags & kFileEncrypted) != 0;
    bool havePassword = password[0] != '\0';
    // Before version 20 the format used another compression and another
    // cipher, neither of which is decoded here: refuse rather than deliver
    // wrong bytes as if they were right.
    if (header.unpackVersion < kUnpackVersion && compressed) return Refusal::OldCompression;
    if (header.unpackVersion < kUnpackVersion && encrypted && havePassword) return Refusal::OldCipher;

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
        return Refusal::None;
    }
    WindowView view;
    if (!PrepareWindow(view)) return Refusal::OutOfMemory;
    if (!decompressor) {
        decompressor.reset(new (std::nothrow) Decompressor(*this));
        if (!decompressor) return Refusal::OutOfMemory;
    }
    decompressor->DecompressMember(view, header.unpackedSize, (header.flags & kFileSolid) != 0);
    windowDirty = true;
    return Refusal::None;
}

Refusal ReaderState::ProcessMember(MemberSink* memberSink) {
    sink = memberSink;
    bytesWritten = 0;
    sinkFailed = false;
    Refusal refusal = DecodeMember();
    sink = nullptr;
    archive.Seek(nextBlock);
    if (refusal == Refusal::None && sinkFailed) refusal = Refusal::OutputFailed;
    return refusal;
}

// In a solid archive every member up to the wanted one is decoded, in order;
// otherwise only the wanted one. The first member whose name compares equal
// ends the walk.
Refusal ReaderState::FindAndProcess(const char* wantedName, MemberSink* memberSink) {
    const bool solidArchive = (mainFlags & kMainSolid) != 0;
    for (;;) {
        BlockSearch found = NextFileHeader();
        if (found == BlockSearch::End) return Refusal::NoSuchMember;
        if (found == BlockSearch::Damaged) return Refusal::DamagedBlock;
        bool wanted = CompareMemberNames(wantedName, currentName()) == 0;
        if (wanted && !memberSink->Reserve(header.unpackedSize)) return Refusal::OutOfMemory;
        if (!wanted && !solidArchive) {
            archive.Seek(nextBlock);
            continue;
        }
        Refusal refusal = ProcessMember(wanted ? memberSink : nullptr);
        if (wanted) return refusal;
        if (refusal != Refusal::None) return Refusal::EarlierMemberRefused;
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

bool BufferSink::Reserve(uint32_t unpackedSize) {
    buffer.data.reset(static_cast<unsigned char*>(std::malloc(std::max<uint32_t>(unpackedSize, 1))));
    buffer.size = 0;
    capacity_ = unpackedSize;
    return buffer.data != nullptr;
}

bool BufferSink::Write(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return true;   // an empty span may carry no pointer at all, which memcpy must not see
    if (bytes.size() > capacity_ - buffer.size) return false;
    std::memcpy(buffer.data.get() + buffer.size, bytes.data(), bytes.size());
    buffer.size += uint32_t(bytes.size());
    return true;
}

namespace {

// The disk's own limits: a name and a password are taken only as far as its
// reader keeps them. The tool's streaming walks (state.wholeNames) take the
// name whole.
struct CallArguments {
    std::array<char, kMaxPathLength + 1> wantedName{};
    std::string wholeName;
    const char* wanted(const ReaderState& state) const {
        return state.WholeNames() ? wholeName.c_str() : wantedName.data();
    }
    void Take(ReaderState& state, const char* memberName, const char* password) {
        CopyTruncated(wantedName, memberName);
        if (state.WholeNames() && memberName != nullptr) wholeName = memberName;
        if (password != nullptr) state.TakePassword(password);
    }
};

Refusal RunWalk(ReaderState& state, const char* memberName, const char* password, MemberSink& sink) {
    CallArguments arguments;
    arguments.Take(state, memberName, password);
    Refusal refusal = state.Begin();
    if (refusal == Refusal::None) refusal = state.FindAndProcess(arguments.wanted(state), &sink);
    state.WipePassword();
    state.CloseArchive();
    return refusal;
}

int RunExtraction(ReaderState& state, unsigned char** data, uint32_t* size, const char* memberName,
                  const char* password) {
    BufferSink sink;
    if (RunWalk(state, memberName, password, sink) == Refusal::None) {
        *size = sink.buffer.size;
        *data = sink.buffer.data.release();
        return 1;
    }
    *data = nullptr;
    *size = 0;
    return 0;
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
    state->OpenFile(archivePath);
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
    state->OpenMemory(archiveBytes);
    return RunExtraction(*state, data, size, memberName, password);
}

BoundedExtraction ExtractMemberWithin(const char* memberName, const char* archivePath, const char* password,
                                      uint32_t limit) {
    BoundedExtraction result;
    std::unique_ptr<ReaderState> state(new (std::nothrow) ReaderState);
    if (!state) {
        result.refusal = Refusal::OutOfMemory;
        return result;
    }
    if (archivePath != nullptr) state->OpenFile(archivePath);
    BoundedSink sink(limit);
    result.refusal = RunWalk(*state, memberName, password, sink);
    result.claimedSize = sink.claimedSize;
    result.overLimit = sink.overLimit;
    if (result.refusal == Refusal::None) result.buffer = std::move(sink.buffer);
    return result;
}

StreamResult StreamMember(const std::string& archivePath, const char* memberName, const char* password,
                          MemberSink& sink) {
    std::unique_ptr<ReaderState> state(new (std::nothrow) ReaderState);
    if (!state) return {Refusal::OutOfMemory, 0};
    state->OpenFile(archivePath.c_str());
    state->KeepWholeNames();
    Refusal refusal = RunWalk(*state, memberName == nullptr ? "" : memberName, password, sink);
    return {refusal, state->BytesWritten()};
}

namespace {

ListStatus WalkEveryMember(ReaderState& state, const char* password, MemberVisitor& visitor) {
    CallArguments arguments;
    arguments.Take(state, "", password);
    Refusal begun = state.Begin();
    if (begun != Refusal::None) {
        state.WipePassword();
        return begun == Refusal::CannotOpen ? ListStatus::CannotOpen : ListStatus::NotAnArchive;
    }
    const bool solidArchive = state.SolidArchive();
    bool streamBroken = false;   // a solid stream cannot go past a member it could not decode
    ListStatus status = ListStatus::Ok;
    for (;;) {
        BlockSearch found = state.NextFileHeader();
        if (found != BlockSearch::Found) {
            status = found == BlockSearch::End ? ListStatus::Ok : ListStatus::Damaged;
            break;
        }
        BlockInfo info = ToBlockInfo(state.Header(), state.BlockStart(), state.currentName());
        MemberSink* sink = visitor.Begin(info);
        if (streamBroken || (!solidArchive && sink == nullptr)) {
            state.SkipMember();
            if (sink != nullptr) visitor.End(info, {Refusal::EarlierMemberRefused, 0});
            continue;
        }
        // Outside a solid archive each member starts from a decoder as fresh
        // as ExtractMember's, stale table entries included.
        if (!solidArchive) state.ForgetDecoder();
        StreamResult result;
        if (sink != nullptr && !sink->Reserve(info.unpackedSize)) {
            result.refusal = Refusal::OutOfMemory;
            state.SkipMember();
        } else {
            result.refusal = state.ProcessMember(sink);
            result.bytesWritten = state.BytesWritten();
        }
        if (solidArchive && result.refusal != Refusal::None) streamBroken = true;
        if (sink != nullptr) visitor.End(info, result);
    }
    state.WipePassword();
    return status;
}

}  // namespace

ListStatus StreamEveryMember(const std::string& archivePath, const char* password, MemberVisitor& visitor) {
    std::unique_ptr<ReaderState> state(new (std::nothrow) ReaderState);
    if (!state || !state->OpenFile(archivePath.c_str())) return ListStatus::CannotOpen;
    state->KeepWholeNames();
    return WalkEveryMember(*state, password, visitor);
}

ListStatus StreamEveryMemberInMemory(std::span<const uint8_t> archiveBytes, const char* password,
                                     MemberVisitor& visitor) {
    std::unique_ptr<ReaderState> state(new (std::nothrow) ReaderState);
    if (!state) return ListStatus::CannotOpen;
    state->OpenMemory(archiveBytes);
    state->KeepWholeNames();
    return WalkEveryMember(*state, password, visitor);
}

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    // zlib takes its length as uInt: feed it in pieces that fit.
    constexpr size_t kPiece = size_t(1) << 30;
    while (!bytes.empty()) {
        size_t n = std::min(bytes.size(), kPiece);
        crc = uint32_t(crc32(crc, bytes.data(), uInt(n)));
        bytes = bytes.subspan(n);
    }
    return crc;
}

BlockInfo ToBlockInfo(const BlockHeader& h, int64_t blockStart, const char* name) {
    BlockInfo info;
    info.offset = blockStart;
    if (h.headType == kFileBlock) {
        static_cast<BlockHeader&>(info) = h;
        info.name = name;
        return info;
    }
    // Another kind of block has fields of its own past the common ones,
    // which a file block's layout would misread.
    info.headCrc = h.headCrc;
    info.headType = h.headType;
    info.flags = h.flags;
    info.headSize = h.headSize;
    if (h.flags & kLongBlock) info.packedSize = h.packedSize;
    return info;
}

// ---- Listing ------------------------------------------------------------------

// A cut archive ends inside a block: inside the fixed part of its header,
// inside the header's announced size, or inside the data it announces. The
// fields that could be read tell which; a header that is whole but
// malformed is damage of another kind.
static Listing ListFrom(ArchiveInput& archive) {
    Listing listing;
    listing.fileSize = archive.Size();
    uint16_t mainHeadSize = 0;
    if (!ReadMarkerAndMainHeader(archive, listing.mainFlags, mainHeadSize)) {
        listing.status = ListStatus::NotAnArchive;
        return listing;
    }
    archive.Seek(archive.Tell() + int64_t(mainHeadSize) - int64_t(kMainHeaderSize));
    listing.status = ListStatus::Ok;
    auto stop = [&](int64_t at, bool cut, bool memberLost) {
        listing.status = ListStatus::Damaged;
        listing.damagedAt = at;
        listing.truncated = cut;
        listing.membersLost = cut && memberLost ? 1 : 0;
    };
    const int64_t size = listing.fileSize;
    for (;;) {
        BlockHeader h;
        int64_t start = 0, next = 0;
        int64_t before = archive.Tell();
        std::array<uint8_t, 1> probe;
        if (archive.Read(probe.data(), 1) == 0) {
            // The end of the file, clean unless the last block announced more.
            if (size >= 0 && before > size) stop(before, true, false);
            break;
        }
        archive.Seek(before);
        bool read = ReadBlockHeader(archive, h, start, next);
        // Bytes missing from the header's fixed part, or from the header as
        // its size gives it: a header cut short. Its type byte, if it is
        // there, tells whether a member went with it.
        const int64_t fixedPart = h.headType == kFileBlock ? int64_t(kFileHeaderSize) : int64_t(kMinHeadSize);
        const bool typeKnown = size >= 0 && start + 3 <= size;
        const bool headerCut = size >= 0 && (start + std::max<int64_t>(kMinHeadSize, fixedPart) > size ||
                                             (h.headSize >= kMinHeadSize && start + h.headSize > size));
        if (headerCut) {
            stop(start, true, !typeKnown || h.headType == kFileBlock);
            break;
        }
        if (!read) {
            stop(start, false, false);
            break;
        }
        std::string name;
        if (h.headType == kFileBlock) {
            if (size_t(h.headSize) < kFileHeaderSize + h.nameSize) {
                stop(start, false, false);
                break;
            }
            // The whole name, bounded by the header's 16-bit size.
            name.assign(h.nameSize, '\0');
            archive.Seek(start + int64_t(kFileHeaderSize));
            name.resize(archive.Read(name.data(), name.size()));
        }
        BlockInfo info = ToBlockInfo(h, start, name.c_str());
        listing.blocks.push_back(std::move(info));
        if (size >= 0 && next > size) {
            stop(start, true, h.headType == kFileBlock);
            break;
        }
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
