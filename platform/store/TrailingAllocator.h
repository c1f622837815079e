#pragma once

#include <cstddef>
#include <memory>

namespace platform::store {

// ObjectArena::allocate and ObjectArena::deallocate (ObjectArena.h), for the allocator below:
// the arena's header stays out of the many sources that make managed objects.
void* arenaAllocate(std::size_t bytes);
void arenaDeallocate(void* block, std::size_t bytes);

// An allocator for std::allocate_shared that makes room for `extra` more bytes after what
// it allocates and says where they are: an object and its variable-size part (a managed
// object's values) in one allocation with the shared_ptr's control block. The bytes are
// given back with the control block, after the object is gone, so the object must have
// finished with them in its destructor. The memory comes from the ObjectArena.
template <class T> class TrailingAllocator {
public:
    using value_type = T;

    TrailingAllocator(std::size_t extra, std::byte** trailing)
        : extra_(extra), trailing_(trailing) {}
    template <class U>
    TrailingAllocator(const TrailingAllocator<U>& other)
        : extra_(other.extra_), trailing_(other.trailing_) {}

    T* allocate(std::size_t count) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        const std::size_t head = roundedUp(count * sizeof(T));
        auto* bytes = static_cast<std::byte*>(arenaAllocate(head + extra_));
        if (trailing_) *trailing_ = extra_ ? bytes + head : nullptr;
        return reinterpret_cast<T*>(bytes);
    }
    void deallocate(T* pointer, std::size_t count) {
        arenaDeallocate(pointer, roundedUp(count * sizeof(T)) + extra_);
    }

    template <class U>
    friend bool operator==(const TrailingAllocator&, const TrailingAllocator<U>&) {
        return true;
    }

private:
    template <class U> friend class TrailingAllocator;
    static std::size_t roundedUp(std::size_t bytes) {
        constexpr std::size_t alignment = alignof(std::max_align_t);
        return (bytes + alignment - 1) / alignment * alignment;
    }

    std::size_t extra_;
    std::byte** trailing_;
};

// A T made with std::allocate_shared, with `extra` bytes after it; *trailing is where they
// start (null when extra is 0).
template <class T>
std::shared_ptr<T> makeSharedWithTrailing(std::size_t extra, std::byte** trailing) {
    return std::allocate_shared<T>(TrailingAllocator<T>(extra, trailing));
}

} // namespace platform::store
