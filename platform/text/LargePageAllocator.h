#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace platform {

namespace largepages {

// Blocks of this size or more are placed on 2 MB boundaries and advised for transparent huge
// pages: a reader fills megabytes of fresh memory in one go, and on a virtual machine the
// first touch of each 4 KB page costs tens of microseconds (more than the parsing itself),
// where a huge page is touched once per 2 MB. Smaller blocks come from the heap as usual.
inline constexpr std::size_t threshold = std::size_t(2) << 20;

// `bytes` from the heap (through ::operator new, so heap accounting sees them), 2 MB aligned
// and advised when large.
void* allocate(std::size_t bytes);
void deallocate(void* block, std::size_t bytes) noexcept;

} // namespace largepages

// A standard allocator over largepages: for the containers that hold a text's characters
// and runs.
template <class T> struct LargePageAllocator {
    using value_type = T;

    LargePageAllocator() = default;
    template <class U> LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(largepages::allocate(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept {
        largepages::deallocate(block, n * sizeof(T));
    }

    template <class U> bool operator==(const LargePageAllocator<U>&) const noexcept { return true; }
};

// UTF-16 text in such memory: the characters of an attributed string.
using LargeUtf16String =
    std::basic_string<char16_t, std::char_traits<char16_t>, LargePageAllocator<char16_t>>;

} // namespace platform
