// One open of an archive for many reads: the walk over its block headers is
// made once, and each read decodes only what ExtractMemberWithin would have
// decoded for the same name (in a solid archive, only what the stream has not
// yet been through).
#include <new>

#include "archive/archive.h"
#include "archive/reader.h"
#include "log/stage.h"

namespace archive {

OpenedArchive::OpenedArchive(const char* archivePath, const char* password)
    : state_(new (std::nothrow) ReaderState) {
    const logging::StageScope stage(logging::Stage::ArchiveWalk);
    if (!state_) {
        opened_ = Refusal::OutOfMemory;
        return;
    }
    if (archivePath != nullptr) state_->OpenFile(archivePath);
    state_->TakePassword(password);
    opened_ = state_->Begin();
    if (opened_ != Refusal::None) return;
    solid_ = state_->SolidArchive();
    for (;;) {
        const BlockSearch found = state_->NextFileHeader();
        if (found != BlockSearch::Found) {
            walkDamaged_ = found == BlockSearch::Damaged;
            break;
        }
        places_.push_back({state_->currentName(), state_->Header(), state_->BlockStart(), state_->NextBlock()});
        state_->SkipMember();
    }
}

OpenedArchive::~OpenedArchive() = default;   // the state wipes the password

Refusal OpenedArchive::Decode(size_t index, MemberSink* sink) {
    const logging::StageScope stage(logging::Stage::Decode);
    const Place& place = places_[index];
    state_->TakePlace(place.header, place.blockStart, place.nextBlock);
    // Outside a solid archive every member starts from a decoder as fresh as
    // a walk of its own would make.
    if (!solid_) state_->ForgetDecoder();
    return state_->ProcessMember(sink);
}

bool OpenedArchive::CatchUp(size_t index) {
    if (streamBroken_ || decoded_ > index) {
        state_->RestartStream();
        decoded_ = 0;
        streamBroken_ = false;
    }
    for (; decoded_ < index; ++decoded_) {
        if (Decode(decoded_, nullptr) != Refusal::None) {
            streamBroken_ = true;
            return false;
        }
    }
    return true;
}

BoundedExtraction OpenedArchive::ExtractWithin(const char* memberName, uint32_t limit) {
    BoundedExtraction result;
    if (opened_ != Refusal::None) {
        result.refusal = opened_;
        return result;
    }
    std::array<char, kMaxPathLength + 1> wanted{};
    CopyTruncated(wanted, memberName);
    size_t index = 0;
    while (index < places_.size() && CompareMemberNames(wanted.data(), places_[index].name.c_str()) != 0) ++index;
    // A solid walk decodes every member it passes, so a member that cannot be
    // decoded before the wanted one (or before the end, for a name that is
    // not there) is what the read meets first.
    if (solid_ && !CatchUp(index)) {
        result.refusal = Refusal::EarlierMemberRefused;
        return result;
    }
    if (index == places_.size()) {
        result.refusal = walkDamaged_ ? Refusal::DamagedBlock : Refusal::NoSuchMember;
        return result;
    }
    BoundedSink sink(limit);
    const bool reserved = sink.Reserve(places_[index].header.unpackedSize);
    result.refusal = reserved ? Decode(index, &sink) : Refusal::OutOfMemory;
    result.claimedSize = sink.claimedSize;
    result.overLimit = sink.overLimit;
    if (solid_ && reserved) {
        // The member went through the decoder, whole or not.
        ++decoded_;
        if (result.refusal != Refusal::None) streamBroken_ = true;
    }
    if (result.refusal == Refusal::None) result.buffer = std::move(sink.buffer);
    return result;
}

}  // namespace archive
