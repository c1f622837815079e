#include "platform/store/ObjectArena.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace platform::store {

namespace {

std::atomic<std::size_t> liveBlocks{0};

// The first bytes of a block are its header, so that an object finds its block by its
// address alone.
constexpr std::size_t headerSize = 64;

} // namespace

struct ObjectArena::Block {
    // The objects placed in it and not gone, and one more while the arena fills it.
    std::atomic<std::size_t> users{1};
    std::size_t used = headerSize;
};

ObjectArena::~ObjectArena() {
    if (current_) release(current_);
}

void* ObjectArena::allocate(std::size_t size, std::size_t alignment) {
    static_assert(sizeof(Block) <= headerSize);
    if (size == 0) size = 1;
    if (alignment > headerSize || size > blockSize - headerSize) throw std::bad_alloc();
    if (current_) {
        const std::size_t start = (current_->used + alignment - 1) & ~(alignment - 1);
        if (start + size <= blockSize) {
            current_->used = start + size;
            current_->users.fetch_add(1, std::memory_order_relaxed);
            return reinterpret_cast<char*>(current_) + start;
        }
        release(current_);
        current_ = nullptr;
    }
    // A block aligned to its size: twice the size mapped, the rest given back.
    void* mapped =
        mmap(nullptr, 2 * blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (address + blockSize - 1) & ~std::uintptr_t(blockSize - 1);
    if (aligned > address) munmap(mapped, aligned - address);
    if (aligned + blockSize < address + 2 * blockSize)
        munmap(reinterpret_cast<void*>(aligned + blockSize),
               address + 2 * blockSize - (aligned + blockSize));
    // One huge page instead of 512 small ones where the system lends them on request.
    madvise(reinterpret_cast<void*>(aligned), blockSize, MADV_HUGEPAGE);
    current_ = new (reinterpret_cast<void*>(aligned)) Block;
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    current_->used = headerSize + size;
    current_->users.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<char*>(current_) + headerSize;
}

void ObjectArena::deallocate(void* pointer) noexcept {
    if (!pointer) return;
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    release(reinterpret_cast<Block*>(address & ~std::uintptr_t(blockSize - 1)));
}

void ObjectArena::release(Block* block) noexcept {
    if (block->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    block->~Block();
    munmap(block, blockSize);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t ObjectArena::liveBlockCount() {
    return liveBlocks.load(std::memory_order_relaxed);
}

} // namespace platform::store
