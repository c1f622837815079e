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

} // namespace
} // namespace platform::store::test
