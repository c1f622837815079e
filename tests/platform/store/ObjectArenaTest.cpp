/*
 * Tests ObjectArena's `allocate` and `deallocate`. Each block is filled with a byte, and the byte
 * is checked later: blocks that overlapped would have overwritten one another. The tests cover
 * 16-byte alignment, reuse of freed blocks, the return of empty slabs beyond `keptEmptySlabs`,
 * blocks freed by a thread other than the one that took them, and use of the arena in a child
 * forked while another thread is inside it.
 */
#include "platform/store/ObjectArena.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::store {
namespace {

// Holds the pointer, the size and the fill byte, which is all that `intact` and `deallocate` need.
struct Block {
    unsigned char* bytes;
    std::size_t size;
    unsigned char fill;
};

Block take(std::size_t size, unsigned char fill) {
    auto* bytes = static_cast<unsigned char*>(ObjectArena::allocate(size));
    std::memset(bytes, fill, size);
    return {bytes, size, fill};
}

// Whether the block still holds its fill: blocks that overlapped would have overwritten one
// another.
bool intact(const Block& block) {
    // Built once: one row per byte value, each long enough for the largest size tested,
    // `maxBlockBytes + 1`.
    static const std::vector<std::vector<unsigned char>> filled = [] {
        std::vector<std::vector<unsigned char>> all(256);
        for (std::size_t fill = 0; fill < all.size(); ++fill)
            all[fill].assign(ObjectArena::maxBlockBytes + 1, static_cast<unsigned char>(fill));
        return all;
    }();
    return std::memcmp(block.bytes, filled[block.fill].data(), block.size) == 0;
}

// `deallocate` takes the block's size back along with its pointer.
void give(const Block& block) {
    ObjectArena::deallocate(block.bytes, block.size);
}

TEST(ObjectArenaTest, BlocksOfEverySizeAreAlignedApartAndGivenBackWhole) {
    const std::size_t slabsBefore = ObjectArena::slabCount();
    // More blocks of a size than one slab holds, sizes on both sides of the 16-byte steps and
    // of the largest arena size.
    const std::vector<std::size_t> sizes{
        1, 16, 17, 248, 256, 257, 4000, ObjectArena::maxBlockBytes, ObjectArena::maxBlockBytes + 1};
    std::vector<Block> blocks;
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t size : sizes) {
            // Two sizes fill more than a slab.
            const std::size_t count = size == 248 || size == 17
                                          ? 3 * ObjectArena::slabBytes / 2 / ((size + 15) / 16 * 16)
                                          : 300;
            for (std::size_t index = 0; index < count; ++index)
                blocks.push_back(take(size, static_cast<unsigned char>(blocks.size() % 251 + 1)));
        }
        for (const Block& block : blocks) {
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block.bytes) % 16, 0u) << block.size;
            ASSERT_TRUE(intact(block)) << block.size;
        }
        // Every other block back, then taken again: freed blocks are handed out again.
        std::vector<Block> kept;
        for (std::size_t index = 0; index < blocks.size(); ++index)
            if (index % 2)
                give(blocks[index]);
            else
                kept.push_back(blocks[index]);
        blocks = std::move(kept);
        for (const Block& block : blocks)
            ASSERT_TRUE(intact(block)) << block.size;
    }
    for (const Block& block : blocks)
        give(block);
    // After everything is given back, no more than `keptEmptySlabs` new slabs may remain.
    EXPECT_LE(ObjectArena::slabCount(), slabsBefore + ObjectArena::keptEmptySlabs);
}

TEST(ObjectArenaTest, SlabsAllFreeBeyondAFewGoBackRunAfterRun) {
    if (!ObjectArena::usesSlabs()) GTEST_SKIP() << "this build takes every block from operator new";
    const std::size_t slabsBefore = ObjectArena::slabCount();
    const std::size_t size = ObjectArena::maxBlockBytes;
    // `size` is `maxBlockBytes`, so one block's space is set aside for the slab's head.
    const std::size_t perSlab = ObjectArena::slabBytes / size - 1; // less the slab's head
    // Twice the number of kept slabs, so that at least `keptEmptySlabs` slabs become empty and
    // must go back.
    const std::size_t slabs = ObjectArena::keptEmptySlabs * 2;
    // Repeated to show that slabs are returned on every run, not only the first.
    for (int run = 0; run < 3; ++run) {
        std::vector<Block> blocks;
        for (std::size_t index = 0; index < slabs * perSlab; ++index)
            blocks.push_back(take(size, static_cast<unsigned char>(index % 200 + 1)));
        EXPECT_GE(ObjectArena::slabCount(), slabs);
        for (const Block& block : blocks) {
            ASSERT_TRUE(intact(block));
            give(block);
        }
        EXPECT_LE(ObjectArena::slabCount(), slabsBefore + ObjectArena::keptEmptySlabs) << run;
    }
}

TEST(ObjectArenaTest, ThreadsTakeAndGiveBackBlocksOfOneAnother) {
    constexpr int threads = 4;
    constexpr int perThread = 20000;
    std::mutex mutex;
    // Shared under `mutex`. Whichever thread pushes the list past 64 blocks frees all of them,
    // often blocks that other threads made.
    std::vector<Block> handedOver; // made by one thread, freed by another
    std::vector<std::thread> workers;
    bool allIntact = true;
    for (int worker = 0; worker < threads; ++worker)
        workers.emplace_back([&, worker] {
            std::vector<Block> own;
            bool ok = true;
            for (int index = 0; index < perThread; ++index) {
                // Sizes 32, 80, 128, 176 and 224.
                const std::size_t size = 32 + std::size_t(index % 5) * 48;
                own.push_back(take(size, static_cast<unsigned char>(worker * 50 + index % 50 + 1)));
                if (index % 3 == 0) {
                    std::lock_guard lock(mutex);
                    handedOver.push_back(own.back());
                    own.pop_back();
                    if (handedOver.size() > 64) {
                        for (const Block& block : handedOver) {
                            ok = ok && intact(block);
                            give(block);
                        }
                        handedOver.clear();
                    }
                }
                if (own.size() > 1000) {
                    for (const Block& block : own) {
                        ok = ok && intact(block);
                        give(block);
                    }
                    own.clear();
                }
            }
            for (const Block& block : own) {
                ok = ok && intact(block);
                give(block);
            }
            // Each worker's result is combined under the lock, because `allIntact` is shared.
            std::lock_guard lock(mutex);
            allIntact = allIntact && ok;
        });
    for (auto& worker : workers)
        worker.join();
    // Blocks still left in the shared list are checked and given back here.
    for (const Block& block : handedOver) {
        EXPECT_TRUE(intact(block));
        give(block);
    }
    EXPECT_TRUE(allIntact);
}

// A child forked while another thread is inside the arena must still be able to use it.
TEST(ObjectArenaTest, AChildForkedWhileAThreadUsesTheArenaCanUseItToo) {
    std::atomic<bool> stop = false;
    // Keeps the arena busy, so that some forks happen while this thread is inside it.
    std::thread busy([&] {
        while (!stop)
            give(take(64, 1));
    });
    int stuck = 0;
    for (int fork = 0; fork < 40; ++fork) {
        const pid_t child = ::fork();
        if (child == 0) {
            give(take(64, 2));
            // `_exit` ends the child without running atexit handlers or the test framework's
            // teardown.
            _exit(0);
        }
        ASSERT_GT(child, 0);
        // A child that cannot take the arena's lock never ends: give it ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        pid_t ended = 0;
        // Polls without blocking, so that a child that never ends can be killed at the deadline
        // instead of hanging the test.
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (ended == 0) {
            ++stuck;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }
    stop = true;
    busy.join();
    EXPECT_EQ(stuck, 0);
}

} // namespace
} // namespace platform::store
