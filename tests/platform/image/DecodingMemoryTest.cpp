// What decoding a picture asks of memory at once: the largest allocation made while a hostile
// file is decoded stays within the bound, whatever its chunks claim; what a decoding holds at
// once stays within the bytes its pixel bound stands for, whatever the format; and pictures
// decoded together hold no more than one bound, and give it back.
#include "platform/base/Data.h"
#include "platform/base/ErrorInfo.h"
#include "platform/image/BoundedDecoding.h"
#include "tests/platform/image/HostilePictures.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <malloc.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
// The bytes the process holds from malloc (counted always, so that what was allocated before
// the watch and freed during it is counted out again), and the most it held while watched.
std::atomic<std::int64_t> heldBytes{0};
std::atomic<std::int64_t> mostHeldBytes{0};

void noteAllocation(std::size_t size) {
    const std::int64_t held =
        heldBytes.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    if (!watchingAllocations.load(std::memory_order_relaxed)) return;
    std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
    std::int64_t most = mostHeldBytes.load(std::memory_order_relaxed);
    while (held > most && !mostHeldBytes.compare_exchange_weak(most, held)) {
    }
}

void noteRelease(std::size_t size) {
    heldBytes.fetch_sub(static_cast<std::int64_t>(size));
}

} // namespace

#ifdef DECODING_MEMORY_SANITIZED
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
namespace {
void sanitizerMalloc(const volatile void* pointer, std::size_t) {
    noteAllocation(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}
void sanitizerFree(const volatile void* pointer) {
    noteRelease(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}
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
// The C library's allocator, seen from here: every allocation and release of the binary
// passes through (each counted at the size malloc gave).
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {
void* noted(void* pointer) {
    if (pointer) noteAllocation(malloc_usable_size(pointer));
    return pointer;
}
} // namespace

extern "C" {
void* malloc(std::size_t size) {
    return noted(__libc_malloc(size));
}
void* calloc(std::size_t count, std::size_t size) {
    return noted(__libc_calloc(count, size));
}
void* realloc(void* pointer, std::size_t size) {
    if (pointer) noteRelease(malloc_usable_size(pointer));
    void* moved = __libc_realloc(pointer, size);
    // A failed realloc keeps the old block.
    if (!moved && pointer && size != 0) return noted(pointer);
    return noted(moved);
}
void free(void* pointer) {
    if (pointer) noteRelease(malloc_usable_size(pointer));
    __libc_free(pointer);
}
void* memalign(std::size_t alignment, std::size_t size) {
    return noted(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return noted(__libc_memalign(alignment, size));
}
int posix_memalign(void** into, std::size_t alignment, std::size_t size) {
    void* pointer = noted(__libc_memalign(alignment, size));
    if (!pointer) return ENOMEM;
    *into = pointer;
    return 0;
}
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

// The most the process held from malloc while `work` ran, over what it held before.
std::int64_t mostHeldWhile(const std::function<void()>& work) {
    const std::int64_t before = heldBytes.load();
    mostHeldBytes = before;
    watchingAllocations = true;
    work();
    watchingAllocations = false;
    return mostHeldBytes.load() - before;
}

struct HostilePicture {
    const char* name;
    platform::Data bytes;
    // Whether it fits the bound shown in a row (else it is refused, as one whose decoder
    // needs more than the bound allows).
    bool fitsShownSmaller;
};

TEST(DecodingMemoryTest, NoPictureHoldsMoreAtOnceThanItsPixelBoundStandsFor) {
    if (!watchMallocs()) GTEST_SKIP() << "no way to watch allocations in this build";
    // The bound brought down to 4 megapixels (16 MB at 4 bytes a pixel), and pictures of
    // nearly as many pixels that take a few kilobytes each.
    platform::DecodeLimits limits;
    limits.maxPixels = 4'000'000;
    const auto bound = static_cast<std::int64_t>(limits.maxPixels) * 4;
    // What a decoder needs beside the pixels: its tables, a few rows, the sums of a picture
    // shown smaller.
    constexpr std::int64_t besides = 2 * 1024 * 1024;
    constexpr int width = 2000;
    constexpr int height = 1990;
    const HostilePicture pictures[] = {
        {"an RLE8 BMP", hostile::rle8BMP(width, height), true},
        {"a deflated TIFF in one strip", hostile::deflatedTIFF(width, height), true},
        {"a progressive JPEG, 4:2:0", hostile::progressiveJPEG(width, height, true), true},
        {"a progressive JPEG, 4:4:4", hostile::progressiveJPEG(width, height, false), false},
        {"a GIF that restores the screen after it", hostile::gifRestoringThePrevious(width, height),
         true},
        {"a 16-bit PNG", hostile::sixteenBitPNG(width, height), true},
    };
    // The readers of each format load and set themselves up before anything is counted.
    for (const auto& picture : pictures) {
        ASSERT_GT(picture.bytes.size(), 0U) << picture.name;
        ASSERT_LT(picture.bytes.size(), 512U * 1024) << picture.name;
        (void)platform::decodeImageWithinLimits(picture.bytes, {100, 10});
    }
    const auto third = [](platform::Size own) {
        return platform::Size{own.width / 3, own.height / 3};
    };
    // A queue row's size.
    const auto row = [](platform::Size own) {
        return platform::Size{own.width / 20, own.height / 20};
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const std::pair<const char*, std::function<platform::Image(platform::ErrorInfo*)>> ways[] =
            {
                {"shown in a row",
                 [&](platform::ErrorInfo* error) {
                     return platform::decodeImageToShowWithinLimits(picture.bytes, row, limits,
                                                                    error)
                         .image;
                 }},
                {"shown at a third",
                 [&](platform::ErrorInfo* error) {
                     return platform::decodeImageToShowWithinLimits(picture.bytes, third, limits,
                                                                    error)
                         .image;
                 }},
                {"shown whole",
                 [&](platform::ErrorInfo* error) {
                     return platform::decodeImageToShowWithinLimits(picture.bytes, {}, limits,
                                                                    error)
                         .image;
                 }},
                {"decoded",
                 [&](platform::ErrorInfo* error) {
                     return platform::decodeImageWithinLimits(picture.bytes, limits, error);
                 }},
            };
        for (const auto& way : ways) {
            const std::string name = way.first;
            SCOPED_TRACE(name);
            platform::ErrorInfo error;
            platform::Image image;
            const std::int64_t most = mostHeldWhile([&] { image = way.second(&error); });
            EXPECT_LE(most, bound + besides);
            // Decoded, or refused as too large: never taken for no picture.
            if (image.isNull()) {
                EXPECT_EQ(error.code, platform::ImageErrorTooLarge);
            }
            if (picture.fitsShownSmaller && name == "shown in a row") {
                EXPECT_FALSE(image.isNull());
            }
        }
    }
}

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
std::int64_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    return -1;
}

TEST(DecodingMemoryTest, TenHostilePicturesDecodedTogetherHoldOneBoundAndGiveItBack) {
#ifdef DECODING_MEMORY_SANITIZED
    GTEST_SKIP() << "a sanitizer keeps freed memory for itself";
#endif
    // Ten different BMPs of 1 KB, each 40 megapixels (6320 × 6320, the program's bound), as a
    // queue row shows them, decoded on threads of their own as the queue's loader does.
    std::vector<platform::Data> pictures;
    for (int variant = 1; variant <= 10; ++variant)
        pictures.push_back(hostile::rle8BMP(6320, 6320, variant));
    const auto rowSize = [](platform::Size own) {
        return platform::Size{own.width / 100, own.height / 100};
    };
    (void)platform::decodeImageToShowWithinLimits(hostile::rle8BMP(64, 64), rowSize);

    const std::int64_t before = statusBytes("VmRSS");
    ASSERT_GT(before, 0);
    // The peak from here on (where the kernel lets it be reset).
    const bool peakReset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
    std::vector<std::thread> threads;
    std::atomic<int> shown{0};
    for (const auto& picture : pictures)
        threads.emplace_back([&picture, &rowSize, &shown] {
            if (!platform::decodeImageToShowWithinLimits(picture, rowSize).image.isNull()) ++shown;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shown.load(), 10);
    constexpr std::int64_t megabyte = 1024 * 1024;
    const std::int64_t after = statusBytes("VmRSS");
    EXPECT_LE(after - before, 32 * megabyte) << "from " << before / megabyte << " MB";
    if (peakReset) {
        EXPECT_LE(statusBytes("VmHWM") - before, 200 * megabyte)
            << "from " << before / megabyte << " MB";
    }
}

} // namespace
