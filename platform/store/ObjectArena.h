#pragma once

#include <atomic>
#include <cstddef>

namespace platform::store {

#if defined(__SANITIZE_ADDRESS__)
#define TOVRELLE_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVRELLE_ADDRESS_SANITIZED 1
#endif
#endif

// Memory for many small objects made at once and kept long (the faults of a large fetch):
// each is placed after the last in a block of 2 MiB that the system may back with one huge
// page, instead of being allocated alone. Making 100,000 faults then costs a few page faults
// and no allocator search each.
//
// A block is given back when the arena has moved past it and every object placed in it is
// gone; until then an object's memory is not used again. Placing is for one thread (the
// arena's owner); objects may go on any thread.
class ObjectArena {
public:
    static constexpr std::size_t blockSize = std::size_t(2) << 20;
#ifdef TOVRELLE_ADDRESS_SANITIZED
    // Under AddressSanitizer, objects are allocated one by one, as it then still sees every
    // use of one after it went (and its leak check sees what they hold).
    static constexpr bool inUse = false;
#else
    static constexpr bool inUse = true;
#endif

    ObjectArena() = default;
    ~ObjectArena();
    ObjectArena(const ObjectArena&) = delete;
    ObjectArena& operator=(const ObjectArena&) = delete;

    // `size` bytes aligned to `alignment` (at most 64, the size at most a block less 64);
    // throws std::bad_alloc when the system has no memory for a new block.
    void* allocate(std::size_t size, std::size_t alignment);
    // Gives back memory from allocate() (of any arena, on any thread).
    static void deallocate(void* pointer) noexcept;

    // How many blocks hold objects or are being filled, of every arena (for tests).
    static std::size_t liveBlockCount();

private:
    struct Block;
    static void release(Block* block) noexcept;

    Block* current_ = nullptr;
};

// An allocator for std::allocate_shared that places the object (with its counts) in an arena.
template <class T> class ArenaAllocator {
public:
    using value_type = T;

    explicit ArenaAllocator(ObjectArena& arena) noexcept : arena_(&arena) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena_) {}

    T* allocate(std::size_t count) {
        static_assert(alignof(T) <= 64);
        return static_cast<T*>(arena_->allocate(sizeof(T) * count, alignof(T)));
    }
    void deallocate(T* pointer, std::size_t) noexcept { ObjectArena::deallocate(pointer); }

    friend bool operator==(const ArenaAllocator& a, const ArenaAllocator& b) {
        return a.arena_ == b.arena_;
    }

private:
    template <class> friend class ArenaAllocator;
    ObjectArena* arena_;
};

} // namespace platform::store
