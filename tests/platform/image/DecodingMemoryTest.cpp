// What decoding a picture asks of memory at once: the largest allocation made while a hostile
// file is decoded stays within the bound, whatever its chunks claim.
#include "platform/base/Data.h"
#include "platform/image/BoundedDecoding.h"

#include <atomic>
#include <cstddef>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DECODING_MEMORY_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DECODING_MEMORY_SANITIZED 1
#endif

namespace {

std::atomic<bool> watchingAllocations{false};
std::atomic<std::size_t> largestAllocation{0};

void noteAllocation(std::size_t size) {
    if (!watchingAllocations.load(std::memory_order_relaxed)) return;
    std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
}

} // namespace

#ifdef DECODING_MEMORY_SANITIZED
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
namespace {
void sanitizerMalloc(const volatile void*, std::size_t size) {
    noteAllocation(size);
}
void sanitizerFree(const volatile void*) {}
bool watchMallocs() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(sanitizerMalloc, sanitizerFree) != 0;
    return installed;
}
} // namespace
#else
namespace {
// The sanitizer owns malloc and this compiler's runtime offers no hook into it.
bool watchMallocs() {
    return false;
}
} // namespace
#endif
#else
// The C library's allocator, seen from here: every malloc of the binary passes through.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* malloc(std::size_t size) {
    noteAllocation(size);
    return __libc_malloc(size);
}
namespace {
bool watchMallocs() {
    return true;
}
} // namespace
#endif

namespace {

platform::Data memoryFixture(const std::string& name) {
    std::ifstream file(std::string(IMAGE_FIXTURES) + "/" + name, std::ios::binary);
    return platform::Data::fromString(
        std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

TEST(DecodingMemoryTest, NoChunkOfAPNGIsAllocatedAsLargeAsItClaims) {
    if (!watchMallocs()) GTEST_SKIP() << "no way to watch allocations in this build";
    // libFuzzer's finds: a picture whose data is whole, then a text chunk that says it is
    // 2 GB long where 61 bytes are left; and a chunk before the picture's data that says it
    // is as long, which libpng meets as it reads the header.
    for (const char* fixture : {"libfuzzer-found-text-chunk-of-2gb.png",
                                "libfuzzer-found-text-chunk-before-the-picture.png"}) {
        SCOPED_TRACE(fixture);
        const platform::Data png = memoryFixture(fixture);
        ASSERT_GT(png.size(), 200U);
        constexpr std::size_t bound = 64 * 1024 * 1024;
        const auto third = [](platform::Size own) {
            return platform::Size{own.width / 3, own.height / 3};
        };
        const std::pair<const char*, std::function<void()>> ways[] = {
            {"shown smaller", [&] { (void)platform::decodeImageToShowWithinLimits(png, third); }},
            {"shown whole", [&] { (void)platform::decodeImageToShowWithinLimits(png, {}); }},
            {"decoded", [&] { (void)platform::decodeImageWithinLimits(png); }},
        };
        for (const auto& [name, decode] : ways) {
            SCOPED_TRACE(name);
            largestAllocation = 0;
            watchingAllocations = true;
            decode();
            watchingAllocations = false;
            EXPECT_LT(largestAllocation.load(), bound);
        }
    }
}

} // namespace
