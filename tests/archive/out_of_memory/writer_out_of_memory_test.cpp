// The packer when memory runs out: whichever allocation fails, the API
// answers with PackStatus::OutOfMemory and no archive, never an exception.
// This program replaces the global operator new so that a test can make
// allocations fail; it is kept apart from the other archive tests for that.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/writer.h"

namespace {

// The failure plan, set only around the call under test: how many more
// allocations succeed (-1: all), and the largest one that may.
struct AllocationPlan {
    long allowed = -1;
    size_t largest = SIZE_MAX;
};
AllocationPlan plan;

void* Allocate(size_t size, size_t alignment) {
    if (plan.allowed == 0 || size > plan.largest) throw std::bad_alloc();
    if (plan.allowed > 0) --plan.allowed;
    if (size == 0) size = 1;
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void* AllocateOrNull(size_t size, size_t alignment) noexcept {
    try {
        return Allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Arms a plan for the lifetime of the object, so that a failing check
// cannot leave gtest itself short of memory.
class FailingAllocations {
public:
    explicit FailingAllocations(AllocationPlan p) { plan = p; }
    ~FailingAllocations() { plan = {}; }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace

// Every form, the nothrow ones too (std::stable_sort asks for its buffer
// that way), so that all of them pair with the free() below.
void* operator new(size_t size) { return Allocate(size, 0); }
void* operator new[](size_t size) { return Allocate(size, 0); }
void* operator new(size_t size, std::align_val_t a) { return Allocate(size, size_t(a)); }
void* operator new[](size_t size, std::align_val_t a) { return Allocate(size, size_t(a)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, 0); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size, size_t(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size, size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace archive {
namespace {

using Bytes = std::vector<uint8_t>;

// Members that take the coder through LZ and audio mode, in several chunks.
std::vector<PackMember> SomeMembers() {
    std::mt19937 random(5);
    Bytes text, pcm(24000);
    const char* words[] = {"window ", "member ", "stream ", "table ", "sound "};
    while (text.size() < 40000) {
        const char* w = words[random() % 5];
        text.insert(text.end(), w, w + std::char_traits<char>::length(w));
    }
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t(128 + int(std::lround(90 * std::sin(double(i) * 0.05))) + int(random() % 5) - 2);
    std::vector<PackMember> members(2);
    members[0].name = "text/words.txt";
    members[0].data = text;
    members[1].name = "sound.raw";
    members[1].data = pcm;
    return members;
}

struct Case {
    PackMethod method;
    bool solid;
    const char* password;
};
const Case kCases[] = {
    {PackMethod::Store, false, ""},
    {PackMethod::Fast, false, ""},
    {PackMethod::Best, false, "secret"},
    {PackMethod::Best, true, ""},
};

TEST(WriterOutOfMemory, EveryFailedAllocationBecomesTheStatus) {
    // The n-th allocation of a pack fails, for n from the first on, until a
    // pack needs fewer: each failure is reported as out of memory with no
    // bytes, and the pack that gets through is the one made without a plan.
    const std::vector<PackMember> members = SomeMembers();
    for (const Case& c : kCases) {
        SCOPED_TRACE(int(c.method) * 10 + int(c.solid));
        const PackOptions options{c.method, c.solid, false, c.password};
        Bytes expected;
        ASSERT_TRUE(PackArchive(members, options, expected).ok());
        int failures = 0;
        bool through = false;
        for (long n = 0; !through; n = n < 40 ? n + 1 : n + n / 2) {
            Bytes archive{1, 2, 3};
            PackResult r;
            {
                FailingAllocations failing({.allowed = n});
                r = PackArchive(members, options, archive);
            }
            if (r.ok()) {
                through = true;
                EXPECT_EQ(archive, expected) << "after " << n << " allocations";
            } else {
                ++failures;
                EXPECT_EQ(r.status, PackStatus::OutOfMemory) << "allocation " << n << ": " << r.Message();
                EXPECT_TRUE(archive.empty()) << "allocation " << n;
            }
        }
        EXPECT_GT(failures, 0);
    }
}

TEST(WriterOutOfMemory, AWindowThatDoesNotFitIsReportedAndLeavesNoFile) {
    // The coder's window tables take megabytes; with no allocation above
    // one MiB every compressing method fails cleanly, to memory and to a
    // file, while storing needs no such table and still works.
    const std::vector<PackMember> members = SomeMembers();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("nb_oom_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.dat").string();
    for (const Case& c : kCases) {
        SCOPED_TRACE(int(c.method) * 10 + int(c.solid));
        const PackOptions options{c.method, c.solid, false, c.password};
        Bytes expected;
        ASSERT_TRUE(PackArchive(members, options, expected).ok());
        Bytes archive;
        PackResult inMemory, toFile;
        {
            FailingAllocations failing({.largest = size_t(1) << 20});
            inMemory = PackArchive(members, options, archive);
            toFile = PackArchiveToFile(path, members, options);
        }
        if (c.method == PackMethod::Store) {
            EXPECT_TRUE(inMemory.ok()) << inMemory.Message();
            EXPECT_EQ(archive, expected);
            EXPECT_TRUE(toFile.ok()) << toFile.Message();
            std::filesystem::remove(path);
            continue;
        }
        EXPECT_EQ(inMemory.status, PackStatus::OutOfMemory);
        EXPECT_EQ(toFile.status, PackStatus::OutOfMemory);
        EXPECT_NE(toFile.Message().find("not enough memory"), std::string::npos) << toFile.Message();
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << "a file or temporary file was left behind";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace archive
