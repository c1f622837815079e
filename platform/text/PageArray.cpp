#include "platform/text/PageArray.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace platform::pages {

namespace {

std::size_t wholeHugePages(std::size_t bytes) {
    return (bytes + hugePage - 1) & ~(hugePage - 1);
}

// Always the whole mapping, which stays one range that mremap can move. Advice only: where
// huge pages are off the mapping is plain memory, and pages already touched stay as they are.
void adviseHugePages(void* block, std::size_t length, bool huge) {
    if (huge) ::madvise(block, length, MADV_HUGEPAGE);
}

} // namespace

void* map(std::size_t bytes, std::size_t& mapped, bool huge) {
    const std::size_t length = wholeHugePages(bytes);
    // Address space only: a page is backed when first written, so the slack up to the next
    // 2 MB costs nothing until the array grows into it.
    void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    adviseHugePages(block, length, huge);
    mapped = length;
    return block;
}

void* remap(void* block, std::size_t& mapped, std::size_t used, std::size_t bytes, bool huge) {
    // Twice the length, so that a growing array remaps a logarithmic number of times.
    const std::size_t length = wholeHugePages(std::max(bytes, mapped * 2));
    adviseHugePages(block, mapped, huge);
    void* grown = ::mremap(block, mapped, length, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        // Copied into a new mapping where the kernel can't move this one.
        std::size_t newLength = 0;
        grown = map(length, newLength, huge);
        std::memcpy(grown, block, used);
        unmap(block, mapped);
        mapped = newLength;
        return grown;
    }
    adviseHugePages(grown, length, huge);
    mapped = length;
    return grown;
}

void unmap(void* block, std::size_t mapped) noexcept {
    ::munmap(block, mapped);
}

Shared* share(void* block, std::size_t length, unsigned holders) {
    auto* shared = new (std::nothrow) Shared{block, length, holders};
    if (!shared) {
        unmap(block, length);
        throw std::bad_alloc();
    }
    return shared;
}

void leave(Shared* shared) noexcept {
    if (shared->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    unmap(shared->block, shared->length);
    delete shared;
}

void populate(void* block, std::size_t from, std::size_t to) noexcept {
    // Whole pages; where the kernel can't (before Linux 5.14), the pages fault as written.
    constexpr std::size_t page = 4096;
    from &= ~(page - 1);
    to = (to + page - 1) & ~(page - 1);
    if (to > from) ::madvise(static_cast<char*>(block) + from, to - from, MADV_POPULATE_WRITE);
}

} // namespace platform::pages

TOVRELLE_MAKE_PAGE_ARRAY(char16_t)
