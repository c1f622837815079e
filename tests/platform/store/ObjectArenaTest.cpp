#include "platform/store/ObjectArena.h"

#include "StoreTestModel.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace platform::store::test {
namespace {

// Large enough that a block holds only a few.
struct Slab {
    explicit Slab(std::uint8_t fill) { bytes.fill(fill); }
    bool holds(std::uint8_t fill) const {
        for (std::uint8_t byte : bytes)
            if (byte != fill) return false;
        return true;
    }
    std::array<std::uint8_t, 300 * 1024> bytes;
};

template <class T> std::shared_ptr<T> makeIn(ObjectArena& arena, std::uint8_t fill) {
    return std::allocate_shared<T>(ArenaAllocator<T>(arena), fill);
}

TEST(ObjectArenaTest, ObjectsKeepTheirOwnBytesAcrossBlocks) {
    const std::size_t before = ObjectArena::liveBlockCount();
    std::vector<std::shared_ptr<Slab>> slabs;
    {
        ObjectArena arena;
        for (int k = 0; k < 20; ++k)
            slabs.push_back(makeIn<Slab>(arena, std::uint8_t(k + 1)));
        // About six to a block of 2 MiB.
        EXPECT_GE(ObjectArena::liveBlockCount() - before, 3u);
        EXPECT_LE(ObjectArena::liveBlockCount() - before, 5u);
    }
    for (std::size_t k = 0; k < slabs.size(); ++k) {
        EXPECT_TRUE(slabs[k]->holds(std::uint8_t(k + 1))) << k;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slabs[k].get()) % alignof(Slab), 0u);
    }
    // The objects outlive their arena; their blocks go with the last of them.
    slabs.clear();
    EXPECT_EQ(ObjectArena::liveBlockCount(), before);
}

// A block stays while the arena fills it, or while any object in it is held.
TEST(ObjectArenaTest, ABlockGoesWhenTheArenaMovedOnAndItsLastObjectGoes) {
    const std::size_t before = ObjectArena::liveBlockCount();
    ObjectArena arena;
    auto first = makeIn<Slab>(arena, 1);
    first.reset();
    EXPECT_EQ(ObjectArena::liveBlockCount(), before + 1) << "the arena still fills it";

    std::vector<std::shared_ptr<Slab>> held;
    while (ObjectArena::liveBlockCount() < before + 2)
        held.push_back(makeIn<Slab>(arena, 2));
    // The first block holds all but the last of them.
    auto last = held.back();
    held.pop_back();
    EXPECT_EQ(ObjectArena::liveBlockCount(), before + 2);
    auto kept = held.front();
    held.clear();
    EXPECT_EQ(ObjectArena::liveBlockCount(), before + 2) << "one object still in the first";
    kept.reset();
    EXPECT_EQ(ObjectArena::liveBlockCount(), before + 1);
    EXPECT_TRUE(last->holds(2));
}

TEST(ObjectArenaTest, ObjectsMayGoOnOtherThreads) {
    const std::size_t before = ObjectArena::liveBlockCount();
    std::vector<std::shared_ptr<Slab>> slabs;
    {
        ObjectArena arena;
        for (int k = 0; k < 24; ++k)
            slabs.push_back(makeIn<Slab>(arena, 3));
    }
    std::vector<std::thread> threads;
    for (int part = 0; part < 4; ++part)
        threads.emplace_back(
            [part, mine = std::vector<std::shared_ptr<Slab>>(
                       slabs.begin() + part * 6, slabs.begin() + part * 6 + 6)]() mutable {
                EXPECT_TRUE(mine.front()->holds(3)) << part;
                mine.clear();
            });
    slabs.clear();
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ObjectArena::liveBlockCount(), before);
}

TEST(ObjectArenaTest, SizesPastABlockAreRefused) {
    ObjectArena arena;
    EXPECT_THROW(arena.allocate(ObjectArena::blockSize, 8), std::bad_alloc);
    EXPECT_THROW(arena.allocate(16, 128), std::bad_alloc);
    void* small = arena.allocate(1, 1);
    void* aligned = arena.allocate(8, 64);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
    ObjectArena::deallocate(small);
    ObjectArena::deallocate(aligned);
}

// The faults of a batched fetch are placed in the context's arena, read their values as
// any others, and give their memory back when they, and the context, are gone.
class ObjectArenaFetchTest : public StoreTest {};

TEST_F(ObjectArenaFetchTest, FaultsOfABatchedFetchLiveInBlocksThatGoWithThem) {
    if (!ObjectArena::inUse) GTEST_SKIP() << "faults are allocated one by one in this build";
    const std::size_t before = ObjectArena::liveBlockCount();
    {
        auto store = Store::openInMemory(model);
        auto writer = Context::create(store, ConcurrencyType::confined);
        for (int k = 0; k < 3000; ++k)
            insertNote(*writer, "note " + std::to_string(k), k);
        ASSERT_TRUE(writer->save());
        writer.reset();

        auto reader = Context::create(store, ConcurrencyType::confined);
        auto faults =
            reader->fetch(FetchRequest::forEntity("Note").sortedBy("count").batchSize(50));
        ASSERT_EQ(faults.size(), 3000u);
        EXPECT_GT(ObjectArena::liveBlockCount(), before);
        for (std::size_t k = 0; k < faults.size(); k += 997)
            EXPECT_EQ(faults[k]->value("title"), Value("note " + std::to_string(k))) << k;
        // Unbatched fetches make their objects as usual.
        const std::size_t blocks = ObjectArena::liveBlockCount();
        auto other = Context::create(store, ConcurrencyType::confined);
        EXPECT_EQ(other->fetch(FetchRequest::forEntity("Note")).size(), 3000u);
        EXPECT_EQ(ObjectArena::liveBlockCount(), blocks);
        faults.clear();
        reader.reset();
    }
    EXPECT_EQ(ObjectArena::liveBlockCount(), before);
}

} // namespace
} // namespace platform::store::test
