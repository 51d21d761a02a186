/*
 * Hands out archive members as MemberRead values, with the claimed size filled in even for a
 * refused read.
 */
#include "resources/asset_source.h"

#include <new>

#include "archive/archive.h"

namespace resources {

AssetSource::AssetSource(const char* archivePath, const char* password)
    : archive_(new (std::nothrow) archive::OpenedArchive(archivePath, password)) {}

AssetSource::~AssetSource() = default;

MemberRead AssetSource::Read(const char* member, uint32_t limit) {
    MemberRead read;
    // Null only when the nothrow allocation failed; the read then comes back empty.
    if (!archive_) return read;
    archive::BoundedExtraction extraction = archive_->ExtractWithin(member, limit);
    read.claimedSize = extraction.claimedSize;
    read.overLimit = extraction.overLimit;
    if (extraction.refusal == archive::Refusal::None) {
        read.size = extraction.buffer.size;
        // Ownership moves here: from now on FreeBytes frees the buffer.
        read.data.reset(extraction.buffer.data.release());
    }
    return read;
}

}  // namespace resources
