// Where the disk's assets come from: its archive, opened once by the program
// and read member by member by the loads (the module bank, then the
// pictures). The archive is walked once when the source is made; each read
// unpacks one member, named as the asset list names it, within a bound the
// reader gives. The drawing and sound layers see only this, never the
// archive's own code, and the password stays with the source.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace archive {
class OpenedArchive;
}

namespace resources {

// A member's unpacked bytes, or why there are none.
struct MemberRead {
    struct FreeBytes {
        void operator()(unsigned char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<unsigned char, FreeBytes> data;   // null when the read was refused
    uint32_t size = 0;
    // The member's unpacked size as its header gives it, once the member was
    // met; overLimit when that is more than the read's limit, so nothing was
    // allocated for it.
    uint32_t claimedSize = 0;
    bool overLimit = false;

    std::span<const uint8_t> bytes() const { return {data.get(), size}; }
};

class AssetSource {
public:
    // Opens the archive at `archivePath` and walks its headers. A source
    // whose archive cannot be opened or read still exists and refuses every
    // read, as a load of a missing archive always has.
    AssetSource(const char* archivePath, const char* password);
    ~AssetSource();
    AssetSource(const AssetSource&) = delete;
    AssetSource& operator=(const AssetSource&) = delete;

    // The member `member` (names compare as the archive compares them), or a
    // refusal: no such member, a damaged archive, or more than `limit` bytes
    // unpacked (refused before anything is allocated for it).
    MemberRead Read(const char* member, uint32_t limit);

private:
    std::unique_ptr<archive::OpenedArchive> archive_;
};

}  // namespace resources
