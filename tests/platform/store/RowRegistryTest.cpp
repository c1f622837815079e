#include "platform/store/RowRegistry.h"

#include "platform/store/ManagedObject.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

namespace platform::store::test {
namespace {

// The registry against a std::map over a long mixed run: stored and temporary rows,
// consecutive and scattered, inserted, erased (which shifts probe chains back) and
// filtered, through several growths.
TEST(RowRegistryTest, AgreesWithAMapThroughInsertsErasuresAndGrowth) {
    RowRegistry registry;
    std::map<std::int64_t, std::shared_ptr<ManagedObject>> expected;
    std::mt19937_64 random(7);
    auto pick = [&] {
        switch (random() % 3) {
        case 0:
            return std::int64_t(random() % 3000) + 1;
        case 1:
            return -std::int64_t(random() % 500) - 1;
        default:
            return std::int64_t(random() % 40) * 1024 + 1; // rows that share low bits
        }
    };
    for (int step = 0; step < 60000; ++step) {
        std::int64_t row = pick();
        if (random() % 3) {
            auto [slot, added] = registry.tryEmplace(row);
            ASSERT_EQ(added, !expected.contains(row)) << row;
            if (added) {
                auto object = std::make_shared<ManagedObject>();
                *slot = object;
                expected[row] = object;
            }
        } else {
            registry.erase(row);
            expected.erase(row);
        }
        if (step % 20000 == 19999)
            registry.retain([&](std::int64_t kept, const RowRegistry::Object&) {
                if (kept % 2) return true;
                expected.erase(kept);
                return false;
            });
    }
    ASSERT_EQ(registry.size(), expected.size());
    for (std::int64_t row = -600; row <= 41000; ++row) {
        const RowRegistry::Object* found = std::as_const(registry).find(row);
        auto wanted = expected.find(row);
        ASSERT_EQ(found != nullptr, wanted != expected.end()) << row;
        if (found) {
            EXPECT_EQ(found->lock(), wanted->second) << row;
        }
    }
    std::size_t visited = 0;
    registry.forEach([&](std::int64_t, const RowRegistry::Object&) { ++visited; });
    EXPECT_EQ(visited, expected.size());
}

// Runs (the rows of a save's inserted objects) beside the table, against a std::map: rows
// of runs and of the table looked up, re-added and erased alike, runs emptied or thinned
// by retain() (a thin one moves into the table), and runs refused where they would cover a
// registered row or lie below an earlier run.
TEST(RowRegistryTest, RunsOfSavedRowsAgreeWithAMapBesideTheTable) {
    RowRegistry registry;
    std::map<std::int64_t, std::shared_ptr<ManagedObject>> expected;
    std::mt19937_64 random(5);
    auto check = [&] {
        ASSERT_EQ(registry.size(), expected.size());
        std::int64_t last = expected.empty() ? 0 : expected.rbegin()->first;
        for (std::int64_t row = -10; row <= last + 10; ++row) {
            const RowRegistry::Object* found = std::as_const(registry).find(row);
            auto wanted = expected.find(row);
            ASSERT_EQ(found != nullptr, wanted != expected.end()) << row;
            if (found) {
                ASSERT_EQ(found->lock(), wanted->second) << row;
            }
        }
        std::map<std::int64_t, std::shared_ptr<ManagedObject>> visited;
        registry.forEach([&](std::int64_t row, const RowRegistry::Object& object) {
            EXPECT_TRUE(visited.emplace(row, object.lock()).second) << row;
        });
        ASSERT_EQ(visited, expected);
    };
    std::int64_t next = 1;
    for (int round = 0; round < 40; ++round) {
        // Some rows one by one, as fetches register them.
        for (int step = 0; step < 50; ++step) {
            std::int64_t row = next + std::int64_t(random() % 100);
            auto [slot, added] = registry.tryEmplace(row);
            ASSERT_EQ(added, !expected.contains(row)) << row;
            if (added) *slot = expected[row] = std::make_shared<ManagedObject>();
        }
        next += 100;
        if (auto [slot, added] = registry.tryEmplace(next - 1); added)
            *slot = expected[next - 1] = std::make_shared<ManagedObject>();
        // A run over a registered row, and one below the last run, are refused.
        EXPECT_EQ(registry.addRun(next - 1, 3), nullptr);
        if (round > 0) {
            EXPECT_EQ(registry.addRun(1, 1), nullptr);
        }
        std::size_t length = 1 + random() % 300;
        RowRegistry::Object* slots = registry.addRun(next, length);
        ASSERT_NE(slots, nullptr);
        for (std::size_t at = 0; at < length; ++at)
            slots[at] = expected[next + std::int64_t(at)] = std::make_shared<ManagedObject>();
        next += std::int64_t(length);
        // Erasures and re-additions anywhere.
        for (int step = 0; step < 200; ++step) {
            std::int64_t row = 1 + std::int64_t(random() % std::uint64_t(next));
            if (random() % 2) {
                registry.erase(row);
                expected.erase(row);
            } else {
                auto [slot, added] = registry.tryEmplace(row);
                ASSERT_EQ(added, !expected.contains(row)) << row;
                if (added) *slot = expected[row] = std::make_shared<ManagedObject>();
            }
        }
        if (round % 8 == 7) {
            std::uint64_t drop = random() % 4; // in about 3 of 4 rows, or in 1 of 4
            registry.retain([&](std::int64_t row, const RowRegistry::Object&) {
                bool keep = drop == 0 ? std::uint64_t(row) % 4 == 0 : std::uint64_t(row) % 4 != 0;
                if (!keep) expected.erase(row);
                return keep;
            });
        }
        ASSERT_NO_FATAL_FAILURE(check()) << "round " << round;
    }
    registry.clear();
    expected.clear();
    check();
}

// An empty run (a fetch's rows lying close together) takes the rows tryEmplace() gives it,
// some of its rows staying unregistered; it is refused where addRun() would be, and the runs
// of later saves go above it.
TEST(RowRegistryTest, AnEmptyRunTakesTheRowsGivenItAndLeavesTheOthersOut) {
    RowRegistry registry;
    std::map<std::int64_t, std::shared_ptr<ManagedObject>> expected;
    auto add = [&](std::int64_t row) {
        auto [slot, added] = registry.tryEmplace(row);
        ASSERT_TRUE(added) << row;
        *slot = expected[row] = std::make_shared<ManagedObject>();
    };
    ASSERT_TRUE(registry.addEmptyRun(10, 20)); // rows 10 to 29
    EXPECT_EQ(registry.size(), 0u);
    for (std::int64_t row = 10; row < 30; row += 3)
        ASSERT_NO_FATAL_FAILURE(add(row));
    ASSERT_NO_FATAL_FAILURE(add(3)); // below the run: the table
    EXPECT_FALSE(registry.addEmptyRun(25, 10)) << "over the run";
    EXPECT_FALSE(registry.addEmptyRun(1, 2)) << "below the run";
    EXPECT_EQ(registry.addRun(29, 2), nullptr);
    RowRegistry::Object* saved = registry.addRun(30, 3);
    ASSERT_NE(saved, nullptr);
    for (std::int64_t row = 30; row < 33; ++row)
        saved[row - 30] = expected[row] = std::make_shared<ManagedObject>();
    ASSERT_NO_FATAL_FAILURE(add(11)); // a row of the run left out until now
    registry.erase(13);
    expected.erase(13);
    EXPECT_TRUE(registry.tryEmplace(16).second == false);

    auto check = [&] {
        ASSERT_EQ(registry.size(), expected.size());
        for (std::int64_t row = 0; row <= 40; ++row) {
            const RowRegistry::Object* found = std::as_const(registry).find(row);
            auto wanted = expected.find(row);
            ASSERT_EQ(found != nullptr, wanted != expected.end()) << row;
            if (found) {
                ASSERT_EQ(found->lock(), wanted->second) << row;
            }
        }
        std::size_t visited = 0;
        registry.forEach([&](std::int64_t, const RowRegistry::Object&) { ++visited; });
        ASSERT_EQ(visited, expected.size());
    };
    ASSERT_NO_FATAL_FAILURE(check());
    // Thinned out, the run's rows move into the table and stay found.
    registry.retain([&](std::int64_t row, const RowRegistry::Object&) {
        const bool keep = row == 22 || row >= 30 || row < 10;
        if (!keep) expected.erase(row);
        return keep;
    });
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_FALSE(registry.addEmptyRun(0, 0));
}

// The list of unsaved objects against a std::map: rows counting down as a context makes
// them (and a few out of order), removals of the last one and of others (holes, then their
// sweep), and a clear.
TEST(RowRegistryTest, InsertedObjectsAgreeWithAMapThroughAddsAndRemovals) {
    InsertedRegistry registry;
    std::map<std::int64_t, std::shared_ptr<ManagedObject>> expected;
    std::mt19937_64 random(11);
    std::int64_t next = -1;
    auto add = [&](std::int64_t row) {
        auto object = std::make_shared<ManagedObject>();
        registry.add(row, object);
        expected[row] = object;
    };
    auto check = [&] {
        for (std::int64_t row = next - 1; row <= 0; ++row) {
            const InsertedRegistry::Object* found = registry.find(row);
            auto wanted = expected.find(row);
            auto object = found ? found->lock() : nullptr;
            ASSERT_EQ(object, wanted == expected.end() ? nullptr : wanted->second) << row;
        }
        std::size_t visited = 0;
        registry.forEach([&](std::int64_t, const InsertedRegistry::Object& object) {
            visited += !object.expired();
        });
        ASSERT_EQ(visited, expected.size());
    };
    for (int step = 0; step < 6000; ++step) {
        switch (random() % 6) {
        case 0: // another context took rows meanwhile
            next -= std::int64_t(random() % 5);
            add(next--);
            break;
        case 1: // the last one made
            if (!expected.empty()) {
                registry.remove(expected.begin()->first);
                expected.erase(expected.begin());
            }
            break;
        case 2: { // any row, listed or not
            std::int64_t row = next + std::int64_t(random() % std::uint64_t(-next));
            registry.remove(row);
            expected.erase(row);
            break;
        }
        case 3: // a row between listed ones, which keeps its place
            if (step % 50 == 0 && !expected.empty() && expected.begin()->first + 1 < 0 &&
                !expected.contains(expected.begin()->first + 1))
                add(expected.begin()->first + 1);
            break;
        default:
            add(next--);
        }
        if (step % 1000 == 999) check();
    }
    check();
    registry.clear();
    expected.clear();
    EXPECT_TRUE(registry.empty());
    check();
}

} // namespace
} // namespace platform::store::test
