#include "platform/text/LargePageAllocator.h"

#include <cstdint>
#include <cstring>
#include <sys/mman.h>

namespace platform::largepages {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
// Room before the aligned block for the address the heap gave.
constexpr std::size_t header = sizeof(void*);

} // namespace

void* allocate(std::size_t bytes) {
    if (bytes < threshold) return ::operator new(bytes);
    // Whole huge pages, so the advice covers this block alone; the slack around it is address
    // space only, never touched.
    const std::size_t advised = (bytes + hugePage - 1) & ~(hugePage - 1);
    auto* raw = static_cast<char*>(::operator new(advised + header + hugePage));
    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(raw) + header + hugePage - 1) & ~(hugePage - 1);
    auto* block = reinterpret_cast<char*>(start);
    std::memcpy(block - header, &raw, sizeof raw);
    // Advice only: where huge pages are off the block is plain memory, so failure is fine.
    ::madvise(block, advised, MADV_HUGEPAGE);
    return block;
}

void deallocate(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes < threshold) {
        ::operator delete(block);
        return;
    }
    char* raw = nullptr;
    std::memcpy(&raw, static_cast<char*>(block) - header, sizeof raw);
    ::operator delete(raw);
}

} // namespace platform::largepages
