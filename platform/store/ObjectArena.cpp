#include "platform/store/ObjectArena.h"

#include "platform/store/TrailingAllocator.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define TOVRELLE_ARENA_BYPASS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVRELLE_ARENA_BYPASS 1
#endif
#endif

namespace platform::store {

namespace {

constexpr std::size_t granule = 16;
constexpr std::size_t classCount = ObjectArena::maxBlockBytes / granule;

#ifdef TOVRELLE_ARENA_BYPASS
constexpr bool bypassed = true;
#else
constexpr bool bypassed = false;
#endif

struct FreeBlock {
    FreeBlock* next;
};

// The head of a slab, at its start (slabs are aligned to their size, so a block finds its
// slab by its address).
struct Slab {
    // In its size's list of slabs with room.
    Slab* previous = nullptr;
    Slab* next = nullptr;
    bool listed = false;
    std::size_t blockBytes;
    // Blocks given back, then the part never handed out yet.
    FreeBlock* freeBlocks = nullptr;
    std::byte* unused;
    std::byte* end;
    std::size_t live = 0;
};
constexpr std::size_t headBytes = (sizeof(Slab) + granule - 1) / granule * granule;

struct SizeClass {
    Slab* withRoom = nullptr;
    std::size_t slabsMade = 0;
};

struct Arena {
    std::mutex mutex;
    SizeClass classes[classCount];
    std::size_t slabs = 0;
    std::size_t emptySlabs = 0;
};

// Never destroyed: objects may be freed while statics are torn down. A fork waits for the
// lock, so that the child never starts with it held by a thread it does not have.
Arena& arena() {
    static Arena* const theArena = [] {
        auto* made = new Arena;
        pthread_atfork([] { arena().mutex.lock(); }, [] { arena().mutex.unlock(); },
                       [] { arena().mutex.unlock(); });
        return made;
    }();
    return *theArena;
}

void link(SizeClass& sizeClass, Slab& slab) {
    slab.previous = nullptr;
    slab.next = sizeClass.withRoom;
    if (slab.next) slab.next->previous = &slab;
    sizeClass.withRoom = &slab;
    slab.listed = true;
}

void unlink(SizeClass& sizeClass, Slab& slab) {
    if (slab.previous)
        slab.previous->next = slab.next;
    else
        sizeClass.withRoom = slab.next;
    if (slab.next) slab.next->previous = slab.previous;
    slab.previous = slab.next = nullptr;
    slab.listed = false;
}

Slab* makeSlab(SizeClass& sizeClass, std::size_t blockBytes) {
    const std::size_t size = ObjectArena::slabBytes;
    // Twice the size, then the aligned slab cut out of it.
    void* mapped =
        mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* bytes = static_cast<std::byte*>(mapped);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(bytes);
    std::byte* start = bytes + ((size - address % size) % size);
    if (start > bytes) munmap(bytes, std::size_t(start - bytes));
    if (std::byte* after = start + size; after < bytes + 2 * size)
        munmap(after, std::size_t(bytes + 2 * size - after));
    // Past the first slab of a size its run is long: whole huge pages, where the kernel has
    // them, save a fault for each small page.
    if (sizeClass.slabsMade > 0) madvise(start, size, MADV_HUGEPAGE);
    ++sizeClass.slabsMade;
    auto* slab = new (start) Slab;
    slab->blockBytes = blockBytes;
    slab->unused = start + headBytes;
    slab->end = start + size;
    return slab;
}

} // namespace

void* ObjectArena::allocate(std::size_t bytes) {
    if (bypassed || bytes > maxBlockBytes) return ::operator new(bytes);
    const std::size_t index = bytes == 0 ? 0 : (bytes - 1) / granule;
    const std::size_t blockBytes = (index + 1) * granule;
    Arena& theArena = arena();
    std::lock_guard lock(theArena.mutex);
    SizeClass& sizeClass = theArena.classes[index];
    for (;;) {
        Slab* slab = sizeClass.withRoom;
        if (!slab) {
            slab = makeSlab(sizeClass, blockBytes);
            ++theArena.slabs;
            ++theArena.emptySlabs;
            link(sizeClass, *slab);
        }
        void* block;
        if (slab->freeBlocks) {
            block = slab->freeBlocks;
            slab->freeBlocks = slab->freeBlocks->next;
        } else if (std::size_t(slab->end - slab->unused) >= blockBytes) {
            block = slab->unused;
            slab->unused += blockBytes;
        } else {
            unlink(sizeClass, *slab); // full
            continue;
        }
        if (slab->live++ == 0) --theArena.emptySlabs;
        return block;
    }
}

void ObjectArena::deallocate(void* block, std::size_t bytes) {
    if (!block) return;
    if (bypassed || bytes > maxBlockBytes) {
        ::operator delete(block);
        return;
    }
    Arena& theArena = arena();
    std::lock_guard lock(theArena.mutex);
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) &
                                         ~std::uintptr_t(slabBytes - 1));
    SizeClass& sizeClass = theArena.classes[slab->blockBytes / granule - 1];
    slab->freeBlocks = new (block) FreeBlock{slab->freeBlocks};
    if (!slab->listed) link(sizeClass, *slab);
    if (--slab->live > 0) return;
    if (theArena.emptySlabs < ObjectArena::keptEmptySlabs) {
        ++theArena.emptySlabs;
        return;
    }
    unlink(sizeClass, *slab);
    slab->~Slab();
    munmap(slab, slabBytes);
    --theArena.slabs;
}

bool ObjectArena::usesSlabs() {
    return !bypassed;
}

std::size_t ObjectArena::slabCount() {
    std::lock_guard lock(arena().mutex);
    return arena().slabs;
}

void* arenaAllocate(std::size_t bytes) {
    return ObjectArena::allocate(bytes);
}

void arenaDeallocate(void* block, std::size_t bytes) {
    ObjectArena::deallocate(block, bytes);
}

} // namespace platform::store
