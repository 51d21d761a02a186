// libFuzzer target: whole archive files through the reader. Every input asks
// for the members its listing names (and one it does not), with and without
// a password, so the walk, the cipher and both decoder modes all see it.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    archive::Listing listing = archive::ListArchiveInMemory(bytes);

    auto extract = [&](const char* name, const char* password) {
        unsigned char* out = nullptr;
        uint32_t outSize = 0;
        int result = archive::ExtractMemberFromMemory(&out, &outSize, name, bytes, password);
        if (result == 0 && (out != nullptr || outSize != 0)) std::abort();   // failure must hand over nothing
        if (result == 1 && out == nullptr) std::abort();
        std::free(out);
    };

    int asked = 0;
    for (const auto& block : listing.blocks) {
        if (block.headType != archive::kFileBlock) continue;
        // Keep each input cheap: a member's buffer is its claimed size.
        if (block.unpackedSize > (64u << 20)) continue;
        extract(block.name.c_str(), nullptr);
        extract(block.name.c_str(), "password");
        if (++asked == 3) break;
    }
    extract("not-in-the-archive", nullptr);
    return 0;
}
