// Where the desktop's media controls put the disk's artwork: a PNG under the
// user's cache folder that mpris:artUrl names, since MPRIS passes pictures
// by URL only. The folder and the file are written so that nothing planted
// there beforehand (a link, a file of someone else's) is followed or
// written through.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace app {

// The folder under the cache home that holds the disk's files, and the
// artwork's name in it.
inline constexpr const char* kCacheFolderName = "nimbra";
inline constexpr const char* kArtworkFileName = "artwork.png";

// The cache home as the XDG base directories have it: $XDG_CACHE_HOME when
// set to an absolute path, else $HOME/.cache; empty when neither is absolute.
std::string CacheHomeOf(const char* xdgCacheHome, const char* home);

struct ArtworkFile {
    std::string path;       // the written file; empty on a refusal
    std::string refusal;    // why nothing was written
};

// Writes `png` as `cacheHome`/nimbra/artwork.png. The cache home is made
// (0700) when missing; the nimbra folder is made 0700 and opened without
// following a link, and must be a folder of this user's (made 0700 again
// when it is open to others); the file goes to a new temporary name beside it
// (O_EXCL|O_NOFOLLOW, 0600) and is renamed over the name, so a link planted
// at the name is replaced, never written through.
ArtworkFile WriteArtworkFile(const std::string& cacheHome, std::span<const uint8_t> png);

// A file:// URL of an absolute path, every byte but the unreserved ones and
// '/' percent-encoded.
std::string FileUrlOf(std::string_view path);

}  // namespace app
