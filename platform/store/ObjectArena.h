#pragma once

#include <cstddef>

namespace platform::store {

// Where managed objects (with their values, see TrailingAllocator) take their memory: slabs of
// 2 MB, each cut into blocks of one size, handed out and taken back under one lock, from and
// on any thread.
//
// A save or fetch of many objects makes many blocks of the same few sizes at once, and in a
// fresh process each new page of memory costs a fault: slabs after the first of each size
// ask the kernel for huge pages (where it gives them only on request), so such a run costs a
// few faults instead of thousands. The first slab of a size does not, so a program with few
// objects keeps no more resident memory than it touches. A slab whose blocks are all free
// again stays for the next run of objects while keptEmptySlabs or fewer are empty (so that
// fetching and letting go of many objects again and again does not map and clear memory
// each time); past that it goes back to the system.
//
// Blocks are 16-byte aligned. Sizes above maxBlockBytes, and every size in builds with
// AddressSanitizer (so that it still sees objects used after they are freed), come from the
// global operator new.
class ObjectArena {
public:
    static constexpr std::size_t maxBlockBytes = 16 * 1024;
    static constexpr std::size_t slabBytes = 2 * 1024 * 1024;
    static constexpr std::size_t keptEmptySlabs = 16;

    static void* allocate(std::size_t bytes);
    // `bytes` must be what allocate() was asked for.
    static void deallocate(void* block, std::size_t bytes);

    // The slabs held now (for tests).
    static std::size_t slabCount();
    // False in builds where every block comes from operator new (AddressSanitizer's).
    static bool usesSlabs();
};

} // namespace platform::store
