// The archive decoder's speed on whole archives, one program built twice:
// natively (build/bench/web/decoder_bench) and with em++ for the browser
// (the page built with NIMBRA_WEB_BENCH: decoder_bench.js and .wasm, with the
// decoder compiled with -msimd128 as the page's is). bench/web/decoder.sh
// runs both on the same archives in one run and prints the ratio.
//
// Each archive is read into memory and decoded whole, every member in
// archive order, into one reused buffer (as the page's loads unpack each
// member into memory), ROUNDS times; the best round gives MB/s of unpacked
// output. The first round also checks every member's CRC, outside the timing.
// usage: decoder_bench ROUNDS [disk:]ARCHIVE...
//   disk: decodes that archive with the build's own password (the disk's
//   nb.dat), so that no password is ever on a command line or in an address;
//   prints one line per archive: archive=NAME bytes=N best_ms=T mbps=R crc=ok|BAD
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"

namespace {

using Clock = std::chrono::steady_clock;

// An archive larger than this is not read: the page's heap must hold it and
// its largest member at once.
constexpr std::streamoff kMaxArchiveBytes = 256 * 1024 * 1024;

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxArchiveBytes) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!in) return {};
    return bytes;
}

// Every member's bytes into one buffer that grows to the largest member.
class Unpacked : public archive::MemberVisitor, public archive::MemberSink {
public:
    archive::MemberSink* Begin(const archive::BlockInfo& member) override {
        (void)member;
        used_ = 0;
        return this;
    }
    void End(const archive::BlockInfo& member, const archive::StreamResult& result) override {
        total_ += result.bytesWritten;
        if (result.refusal != archive::Refusal::None) ok_ = false;
        if (checkCrc_ && archive::Crc32({buffer_.data(), used_}) != member.fileCrc) ok_ = false;
    }
    bool Reserve(uint32_t unpackedSize) override {
        if (buffer_.size() < unpackedSize) buffer_.resize(unpackedSize);
        return true;
    }
    bool Write(std::span<const uint8_t> bytes) override {
        if (bytes.size() > buffer_.size() - used_) return false;
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return true;
    }

    void StartRound(bool checkCrc) {
        total_ = 0;
        checkCrc_ = checkCrc;
    }
    uint64_t Total() const { return total_; }
    bool Ok() const { return ok_; }

private:
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    uint64_t total_ = 0;
    bool checkCrc_ = false;
    bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: decoder_bench ROUNDS [disk:]ARCHIVE...\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    if (rounds < 1 || rounds > 1000) {
        std::fprintf(stderr, "decoder_bench: ROUNDS must be 1 to 1000\n");
        return 2;
    }
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        constexpr std::string_view kDisk = "disk:";
        std::string path = argv[i];
        const char* password = nullptr;
        if (path.starts_with(kDisk)) {
            path.erase(0, kDisk.size());
            password = archive::ArchivePassword();
        }
        const std::vector<uint8_t> bytes = ReadWhole(path);
        if (bytes.empty()) {
            std::fprintf(stderr, "decoder_bench: cannot read %s\n", path.c_str());
            status = 1;
            continue;
        }
        Unpacked unpacked;
        double best = 0;
        for (int round = 0; round <= rounds; ++round) {
            // Round 0 checks the bytes and warms the caches; it is not timed.
            unpacked.StartRound(round == 0);
            const auto start = Clock::now();
            const archive::ListStatus walked = archive::StreamEveryMemberInMemory(bytes, password, unpacked);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (walked != archive::ListStatus::Ok) {
                std::fprintf(stderr, "decoder_bench: %s: the walk did not reach the end\n", path.c_str());
                status = 1;
                break;
            }
            if (round > 0 && (best == 0 || seconds < best)) best = seconds;
        }
        const char* name = std::strrchr(path.c_str(), '/');
        std::printf("archive=%s bytes=%llu best_ms=%.2f mbps=%.1f crc=%s\n", name ? name + 1 : path.c_str(),
                    static_cast<unsigned long long>(unpacked.Total()), best * 1000.0,
                    best > 0 ? double(unpacked.Total()) / best / 1e6 : 0.0, unpacked.Ok() ? "ok" : "BAD");
        if (!unpacked.Ok()) status = 1;
    }
    return status;
}
