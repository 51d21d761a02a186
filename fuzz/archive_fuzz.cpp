// libFuzzer target: whole archive files through the reader. Every input is
// walked once member by member (as nbtool test does), with a password as
// well when a member is encrypted, so the walk, the cipher and both decoder
// modes all see it; ExtractMember then asks for the first member and for one
// that is not there, and must keep its contract. Each member is decoded as
// few times as that allows, so the fuzzer gets through many archives a second.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "archive/archive.h"

namespace {

// Receives every member and checks that no more arrives than its header
// promised.
class CountingVisitor : public archive::MemberVisitor, public archive::MemberSink {
public:
    archive::MemberSink* Begin(const archive::BlockInfo& member) override {
        limit_ = member.unpackedSize;
        received_ = 0;
        // Keep each input cheap: a member's claimed size bounds the work.
        return member.unpackedSize > (64u << 20) ? nullptr : this;
    }
    void End(const archive::BlockInfo&, const archive::StreamResult& result) override {
        if (result.bytesWritten != received_ || received_ > limit_) std::abort();
    }
    bool Write(std::span<const uint8_t> bytes) override {
        received_ += bytes.size();
        return true;
    }

private:
    uint64_t limit_ = 0;
    uint64_t received_ = 0;
};

void Extract(std::span<const uint8_t> bytes, const char* name, const char* password) {
    unsigned char* out = nullptr;
    uint32_t outSize = 0;
    int result = archive::ExtractMemberFromMemory(&out, &outSize, name, bytes, password);
    if (result == 0 && (out != nullptr || outSize != 0)) std::abort();   // failure must hand over nothing
    if (result == 1 && out == nullptr) std::abort();
    std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    archive::Listing listing = archive::ListArchiveInMemory(bytes);

    const archive::BlockInfo* first = nullptr;
    bool encrypted = false;
    for (const auto& block : listing.blocks) {
        if (block.headType != archive::kFileBlock) continue;
        if (first == nullptr) first = &block;
        encrypted = encrypted || (block.flags & archive::kFileEncrypted) != 0;
    }
    CountingVisitor visitor;
    archive::StreamEveryMemberInMemory(bytes, nullptr, visitor);
    if (encrypted) archive::StreamEveryMemberInMemory(bytes, "password", visitor);
    // The walk above decoded every member already; ExtractMember's own lookup
    // and buffer run on small first members, where they cost little (a
    // buffer of a claimed 64 MiB would cost the sanitizer more than the
    // whole decoding).
    if (first != nullptr && first->packedSize <= 16384 && first->unpackedSize <= (1u << 20))
        Extract(bytes, first->name.c_str(), nullptr);
    Extract(bytes, "not-in-the-archive", nullptr);
    return 0;
}
