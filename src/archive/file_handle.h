// The one owner type for a C stdio stream: closed when it goes out of scope.
// A writer that must know whether its data reached the disk closes the stream
// itself (fclose's result) and releases it; this closer is for every other path.
#pragma once

#include <cstdio>
#include <memory>

namespace archive {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace archive
