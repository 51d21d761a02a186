// Archive layout: marker, main header, then one file block per member with
// its packed data, each header carrying the low 16 bits of its CRC-32.
#include "archive/writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "archive/archive.h"
#include "archive/cipher.h"
#include "archive/stream_encoder.h"

namespace archive {
namespace {

constexpr uint8_t kStandardMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kAlternativeMarker[7] = {'O', 'm', 'b', 'r', 'e', 'l', '!'};
constexpr uint8_t kMainHeaderType = 0x73;
constexpr uint8_t kUnpackVersion = 20;
constexpr uint8_t kHostWin32 = 2;
constexpr uint16_t kDictionary1M = 0x0080;   // window-size bits of a file block: 1024 KiB
constexpr uint8_t kMethodFast = 0x33;
constexpr uint8_t kMethodBest = 0x35;
constexpr uint64_t kSizeLimit = 0x80000000u;   // readers keep sizes and offsets in signed 32 bits
constexpr size_t kMaxNameLength = 259;
constexpr size_t kMaxPassword = 254;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Fills in headCrc of the header that starts at `start` and runs to the end.
void SealHeader(std::vector<uint8_t>& out, size_t start) {
    uint32_t crc = Crc32(std::span<const uint8_t>(out.data() + start + 2, out.size() - start - 2));
    out[start] = uint8_t(crc);
    out[start + 1] = uint8_t(crc >> 8);
}

void WriteMainHeader(std::vector<uint8_t>& out, bool solid) {
    size_t start = out.size();
    Put16(out, 0);
    out.push_back(kMainHeaderType);
    Put16(out, solid ? kMainSolid : 0);
    Put16(out, 13);
    Put16(out, 0);
    Put32(out, 0);
    SealHeader(out, start);
}

struct PackedMember {
    std::vector<uint8_t> packed;
    uint8_t method = kMethodStored;
};

void Encrypt(std::vector<uint8_t>& packed, const std::string& password) {
    packed.resize((packed.size() + 15) & ~size_t(15), 0);
    CipherState cipher;
    cipher.SetPasswordKeys(password.c_str());
    for (size_t offset = 0; offset < packed.size(); offset += 16)
        cipher.EncipherBlock(std::span<uint8_t, 16>(packed.data() + offset, 16));
    SecureZero(cipher.cipherKeys.data(), sizeof(cipher.cipherKeys));
    SecureZero(cipher.substTable.data(), sizeof(cipher.substTable));
}

void WriteFileBlock(std::vector<uint8_t>& out, const PackMember& member, const std::string& name,
                    const PackedMember& packed, uint16_t flags) {
    size_t start = out.size();
    Put16(out, 0);
    out.push_back(kFileBlock);
    Put16(out, flags);
    Put16(out, uint32_t(32 + name.size()));
    Put32(out, uint32_t(packed.packed.size()));
    Put32(out, uint32_t(member.data.size()));
    out.push_back(kHostWin32);
    Put32(out, Crc32(member.data));
    Put32(out, member.dosTime);
    out.push_back(kUnpackVersion);
    out.push_back(packed.method);
    Put16(out, uint32_t(name.size()));
    Put32(out, member.attributes);
    out.insert(out.end(), name.begin(), name.end());
    SealHeader(out, start);
    out.insert(out.end(), packed.packed.begin(), packed.packed.end());
}

PackResult Fail(PackStatus status, std::string subject, std::string detail = {}) {
    return {status, std::move(subject), std::move(detail)};
}

}  // namespace

std::string PackResult::Message() const {
    switch (status) {
        case PackStatus::Ok: return "ok";
        case PackStatus::BadName:
            return "'" + subject + "': member names must be relative paths without empty, '.' or '..' components";
        case PackStatus::NameTooLong: return "'" + subject + "': member name longer than 259 bytes";
        case PackStatus::DuplicateName: return "'" + subject + "': another member has the same name (" + detail + ")";
        case PackStatus::MemberTooLarge: return "'" + subject + "': members must be smaller than 2 GiB";
        case PackStatus::ArchiveTooLarge: return "the archive would reach 2 GiB, which readers do not support";
        case PackStatus::BadPassword: return "the password must be 1 to 254 bytes without NUL";
        case PackStatus::CannotRead: return "cannot read '" + subject + "': " + detail;
        case PackStatus::CannotWrite: return "cannot write '" + subject + "': " + detail;
    }
    return "unknown error";
}

PackResult StoredMemberName(const std::string& given, std::string& stored) {
    stored = given;
    for (char& c : stored)
        if (c == '/') c = '\\';
    if (stored.size() > kMaxNameLength) return Fail(PackStatus::NameTooLong, given);
    bool drive = stored.size() >= 2 && stored[1] == ':';
    if (stored.empty() || stored.front() == '\\' || drive || stored.find('\0') != std::string::npos)
        return Fail(PackStatus::BadName, given);
    size_t begin = 0;
    while (begin <= stored.size()) {
        size_t end = stored.find('\\', begin);
        if (end == std::string::npos) end = stored.size();
        std::string_view part(stored.data() + begin, end - begin);
        if (part.empty() || part == "." || part == "..") return Fail(PackStatus::BadName, given);
        begin = end + 1;
    }
    return {};
}

PackResult PackArchive(std::span<const PackMember> members, const PackOptions& options,
                       std::vector<uint8_t>& archiveBytes) {
    archiveBytes.clear();
    if (options.password.size() > kMaxPassword || options.password.find('\0') != std::string::npos)
        return Fail(PackStatus::BadPassword, {});

    std::vector<std::string> names;
    for (const PackMember& member : members) {
        std::string stored;
        if (PackResult r = StoredMemberName(member.name, stored); !r.ok()) return r;
        for (const std::string& earlier : names)
            if (CompareMemberNames(stored.c_str(), earlier.c_str()) == 0)
                return Fail(PackStatus::DuplicateName, member.name, earlier);
        if (member.data.size() >= kSizeLimit) return Fail(PackStatus::MemberTooLarge, member.name);
        names.push_back(std::move(stored));
    }

    std::vector<uint8_t> out;
    const uint8_t* marker = options.alternativeMarker ? kAlternativeMarker : kStandardMarker;
    out.insert(out.end(), marker, marker + 7);
    WriteMainHeader(out, options.solid);

    const bool compress = options.method != PackMethod::Store;
    const bool encrypt = !options.password.empty();
    std::unique_ptr<pack::StreamEncoder> encoder;
    if (compress)
        encoder = std::make_unique<pack::StreamEncoder>(options.method == PackMethod::Best ? pack::kBestMethod
                                                                                           : pack::kFastMethod);
    for (size_t i = 0; i < members.size(); ++i) {
        const PackMember& member = members[i];
        bool continuation = options.solid && i > 0;
        PackedMember packed;
        if (compress) {
            packed.packed = encoder->EncodeMember(member.data, continuation);
            packed.method = options.method == PackMethod::Best ? kMethodBest : kMethodFast;
            // Outside a solid stream a member that does not shrink is stored;
            // inside one every member must pass through the decoder's window.
            if (!options.solid && packed.packed.size() >= member.data.size()) {
                packed.packed = member.data;
                packed.method = kMethodStored;
            }
        } else {
            packed.packed = member.data;
        }
        if (encrypt) Encrypt(packed.packed, options.password);
        uint16_t flags = kLongBlock | kDictionary1M;
        if (encrypt) flags |= kFileEncrypted;
        if (continuation) flags |= kFileSolid;
        WriteFileBlock(out, member, names[i], packed, flags);
        if (out.size() >= kSizeLimit) return Fail(PackStatus::ArchiveTooLarge, {});
    }
    archiveBytes = std::move(out);
    return {};
}

PackResult PackArchiveToFile(const std::string& path, std::span<const PackMember> members,
                             const PackOptions& options) {
    std::vector<uint8_t> bytes;
    if (PackResult r = PackArchive(members, options, bytes); !r.ok()) return r;
    std::string temporary = path + ".partial";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return Fail(PackStatus::CannotWrite, path, std::strerror(errno));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int error = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        std::remove(temporary.c_str());
        return Fail(PackStatus::CannotWrite, path, std::strerror(error));
    }
    return {};
}

uint32_t DosTime(int64_t unixTime) {
    std::time_t t = std::time_t(unixTime);
    std::tm local{};
    if (!localtime_r(&t, &local) || local.tm_year < 80) return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01
    if (local.tm_year > 207) local.tm_year = 207;
    return uint32_t(local.tm_year - 80) << 25 | uint32_t(local.tm_mon + 1) << 21 | uint32_t(local.tm_mday) << 16 |
           uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
}

PackResult ReadPackMember(const std::string& path, const std::string& name, PackMember& member) {
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) return Fail(PackStatus::CannotRead, path, std::strerror(errno));
    struct stat info {};
    if (fstat(fileno(f.get()), &info) != 0) return Fail(PackStatus::CannotRead, path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return Fail(PackStatus::CannotRead, path, "not a regular file");
    if (uint64_t(info.st_size) >= kSizeLimit) return Fail(PackStatus::MemberTooLarge, path);
    member.name = name;
    member.data.resize(size_t(info.st_size));
    if (!member.data.empty() && std::fread(member.data.data(), 1, member.data.size(), f.get()) != member.data.size())
        return Fail(PackStatus::CannotRead, path, std::ferror(f.get()) ? std::strerror(errno) : "file shrank while read");
    member.dosTime = DosTime(int64_t(info.st_mtime));
    member.attributes = 0x20;
    return {};
}

}  // namespace archive
