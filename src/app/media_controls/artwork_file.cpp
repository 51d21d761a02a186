#include "app/media_controls/artwork_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace app {

namespace {

// Owns one descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, saying whether the close went well (a write may fail only there).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    void Reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int fd_;
};

std::string Why(const char* what, const std::string& path) { return std::string(what) + " " + path + ": " + std::strerror(errno); }

// Makes `path` and the folders above it that are missing, each 0700 (as
// the XDG base directories ask of a cache home made for the user).
bool MakeFolders(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A name no one can have planted in advance: random letters.
bool TemporaryName(std::array<char, 32>& name) {
    std::array<uint8_t, 8> random{};
    if (getrandom(random.data(), random.size(), 0) != ssize_t(random.size())) return false;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text = std::string(kArtworkFileName) + ".partial-";
    for (const uint8_t r : random) text += kLetters[r % (sizeof(kLetters) - 1)];
    if (text.size() >= name.size()) return false;
    std::memcpy(name.data(), text.c_str(), text.size() + 1);
    return true;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(size_t(n));
    }
    return true;
}

}  // namespace

std::string CacheHomeOf(const char* xdgCacheHome, const char* home) {
    if (xdgCacheHome && xdgCacheHome[0] == '/') return xdgCacheHome;
    if (home && home[0] == '/') return std::string(home) + "/.cache";
    return {};
}

ArtworkFile WriteArtworkFile(const std::string& cacheHome, std::span<const uint8_t> png) {
    ArtworkFile result;
    if (cacheHome.empty() || cacheHome[0] != '/') {
        result.refusal = "no absolute cache folder (XDG_CACHE_HOME, HOME)";
        return result;
    }
    if (png.empty()) {
        result.refusal = "no picture";
        return result;
    }
    // The cache home itself is the user's to place, a link included.
    if (!MakeFolders(cacheHome)) {
        result.refusal = Why("cannot make", cacheHome);
        return result;
    }
    const Fd home(open(cacheHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!home.valid()) {
        result.refusal = Why("cannot open", cacheHome);
        return result;
    }
    const std::string folderPath = cacheHome + "/" + kCacheFolderName;
    if (mkdirat(home.get(), kCacheFolderName, 0700) != 0 && errno != EEXIST) {
        result.refusal = Why("cannot make", folderPath);
        return result;
    }
    // O_NOFOLLOW: a link planted at the folder's name fails here (ELOOP, or
    // ENOTDIR for a file) instead of taking the artwork somewhere else.
    const Fd folder(openat(home.get(), kCacheFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        result.refusal = Why("cannot open", folderPath);
        return result;
    }
    struct stat st {};
    if (fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        result.refusal = Why("not a folder:", folderPath);
        return result;
    }
    if (st.st_uid != geteuid()) {
        result.refusal = folderPath + " belongs to another user";
        return result;
    }
    // Open to others (made so by someone, or by an old umask): made private.
    // The user's own narrower mode (a folder made read-only) is left alone.
    if ((st.st_mode & 077) != 0 && fchmod(folder.get(), 0700) != 0) {
        result.refusal = Why("cannot make private", folderPath);
        return result;
    }
    std::array<char, 32> temporary{};
    if (!TemporaryName(temporary)) {
        result.refusal = "no random name for the temporary file";
        return result;
    }
    Fd file(openat(folder.get(), temporary.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        result.refusal = Why("cannot write in", folderPath);
        return result;
    }
    const bool written = WriteAll(file.get(), png);
    const int writeErrno = errno;
    const bool closed = file.Close();
    if (!written || !closed) {
        errno = written ? errno : writeErrno;
        result.refusal = Why("cannot write in", folderPath);
        unlinkat(folder.get(), temporary.data(), 0);
        return result;
    }
    if (renameat(folder.get(), temporary.data(), folder.get(), kArtworkFileName) != 0) {
        result.refusal = Why("cannot replace", folderPath + "/" + kArtworkFileName);
        unlinkat(folder.get(), temporary.data(), 0);
        return result;
    }
    result.path = folderPath + "/" + kArtworkFileName;
    return result;
}

std::string FileUrlOf(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        const auto byte = uint8_t(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;
}

}  // namespace app
